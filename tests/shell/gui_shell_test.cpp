#include "shell/gui_shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(GuiShell, FailsWithoutDisplayInsteadOfOpeningOffscreen) {
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  bool created = false;
  auto r = calv::run_shell("Calvanesse-test", {}, [&](calv::ShellCreateContext&) {
    created = true;
    return std::unique_ptr<calv::ShellClient>();
  });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("display"), std::string::npos) << r.error();
  EXPECT_FALSE(created);
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) ::setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}
