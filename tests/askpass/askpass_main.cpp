// Test entry: in askpass mode the test binary relays the prompt like the real executable.
#include <gtest/gtest.h>

#include "askpass/askpass_helper.hpp"

int main(int argc, char** argv) {
  if (auto code = calv::askpass_helper_main(argc, argv)) return *code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
