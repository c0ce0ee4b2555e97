/*
 * Pins the exact program version string, so a release must update it.
 */
#include "model/version.hpp"

#include <gtest/gtest.h>

#include <string_view>

TEST(Version, IsTheReleasedNumber) { EXPECT_EQ(std::string_view(calv::program_version()), "0.12.4"); }
