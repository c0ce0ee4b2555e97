#include <gtest/gtest.h>
TEST(WidgetsWindow, Placeholder) {}
