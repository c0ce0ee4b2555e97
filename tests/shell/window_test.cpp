#include <gtest/gtest.h>
TEST(ShellWindow, Placeholder) {}
