/*
 * Checks two edges of the graphical shell that need no real window. The first test takes away both
 * display variables and expects `run_shell` to return an error before it calls the client factory.
 * The second feeds SDL key codes and modifier masks to the conversion functions and compares the
 * results with the program's own keys.
 */
#include "shell/gui_shell.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(GuiShell, FailsWithoutDisplayInsteadOfOpeningOffscreen) {
  // Copied into a string because the pointer from `getenv` may not outlive the `unsetenv` below.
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

#include "shell/sdl_keys.hpp"

TEST(GuiShell, SdlKeysAndModifiersTable) {
  const std::pair<SDL_Keycode, calv::Key> keys[] = {
      {SDLK_a, calv::Key::A},           {SDLK_k, calv::Key::K},
      {SDLK_z, calv::Key::Z},           {SDLK_0, calv::Key::Num0},
      {SDLK_9, calv::Key::Num9},        {SDLK_F1, calv::Key::F1},
      {SDLK_F11, calv::Key::F11},       {SDLK_F12, calv::Key::F12},
      {SDLK_ESCAPE, calv::Key::Escape}, {SDLK_RETURN, calv::Key::Enter},
      {SDLK_KP_ENTER, calv::Key::KeypadEnter}, {SDLK_DELETE, calv::Key::Delete},
      {SDLK_LCTRL, calv::Key::Unknown}, {SDLK_CAPSLOCK, calv::Key::Unknown},
  };
  // The SDL key name in the message tells which row failed, since the loop runs on after a
  // mismatch.
  for (auto [sdl, ours] : keys) EXPECT_EQ(calv::key_from_sdl(sdl), ours) << SDL_GetKeyName(sdl);
  auto m = calv::mods_from_sdl(KMOD_RCTRL | KMOD_LSHIFT);
  EXPECT_TRUE(m.ctrl);
  EXPECT_TRUE(m.shift);
  EXPECT_FALSE(m.alt);
  EXPECT_FALSE(m.super);
  // Num Lock and Caps Lock must leave no modifier set, or shortcuts would stop matching while a
  // lock is on.
  EXPECT_EQ(calv::mods_from_sdl(KMOD_NUM | KMOD_CAPS), calv::Modifiers{});
  EXPECT_STREQ(calv::key_name(calv::Key::F11), "F11");
  EXPECT_STREQ(calv::key_name(calv::Key::KeypadDivide), "KeypadDivide");
}
