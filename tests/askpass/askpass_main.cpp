// Test entry: in askpass mode the test binary relays the prompt like the real executable.
// With CALV_TEST_ASKPASS_EXITS set, each askpass run appends its exit code to that file, so
// a test sees how often ssh asked and what it was told.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "askpass/askpass_helper.hpp"

int main(int argc, char** argv) {
  // Noting the exit code: a refusal stops ssh before the helper returns, and ssh's end hangs
  // up its terminal, whose hang-up would end this process before it wrote its line.
  if (std::getenv("CALV_TEST_ASKPASS_EXITS") && std::getenv("ZV_ASKPASS_HELPER")) ::signal(SIGHUP, SIG_IGN);
  if (auto code = calv::askpass_helper_main(argc, argv)) {
    if (const char* log = std::getenv("CALV_TEST_ASKPASS_EXITS")) std::ofstream(log, std::ios::app) << *code << "\n";
    return *code;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
