/*
 * Pins the exact text for two errno values: the message, then the number.
 */
#include "base/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

TEST(OsError, UsesTheCLocaleMessageAndNumber) {
  EXPECT_EQ(calv::os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(calv::os_error_text(EISDIR), "Is a directory (os error 21)");
}
