// The real window under a private Xvfb: options reach the X server, a screenshot comes
// back through the shell, the state file is written, SIGTERM ends the loop through
// on_exit even when the client refuses every close request.
#include "shell/gui_shell.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "shell/demo_client.hpp"
#include "shell/shell_state_file.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;
using calv::testing::DemoClient;
namespace vc = calv::vc;
using calv::testing::run_capture;
using calv::testing::TestXvfb;

namespace {

struct WindowTest : ::testing::Test {
  void SetUp() override {
    xvfb = std::make_unique<TestXvfb>();
    if (!xvfb->present()) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window test skipped";
    ASSERT_FALSE(xvfb->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    dir = fs::temp_directory_path() / ("calv_window_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  static calv::ShellOptions options() {
    calv::ShellOptions o;
    o.title = "Calvanesse";
    calv::RgbaImage icon;
    icon.width = icon.height = 64;
    icon.pixels.resize(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; ++i) {
      icon.pixels[i * 4 + 0] = 30;
      icon.pixels[i * 4 + 1] = 140;
      icon.pixels[i * 4 + 2] = 220;
      icon.pixels[i * 4 + 3] = 255;
    }
    o.icon = icon;
    return o;
  }

  std::unique_ptr<TestXvfb> xvfb;
  fs::path dir;
};

}  // namespace

TEST_F(WindowTest, OpensWithOptionsTakesScreenshotAndSavesState) {
  DemoClient* client = nullptr;
  std::vector<calv::UiElement> elements;
  int exits = 0, frames = 0;
  auto keep = [&](const DemoClient& d) {
    elements = d.ui_elements;
    exits = d.exits;
    frames = d.frames;
  };
  std::string xwininfo, xprop;
  std::shared_ptr<const calv::RgbaImage> shot;
  auto result = calv::run_shell("Calvanesse-test", options(), [&](calv::ShellCreateContext& cc) {
    EXPECT_FALSE(cc.headless);
    EXPECT_TRUE(cc.x11_window.has_value());
    auto c = std::make_unique<DemoClient>();
    client = c.get();
    client->on_destroy = keep;
    client->extra = [&](calv::ShellFrame& f) {
      int n = client->frames;
      if (n == 2) {
        // A font added between frames must reach the GL texture before the next frame.
        f.between_frames([] {
          ImFontConfig cfg;
          cfg.SizePixels = 20;
          ImGui::GetIO().Fonts->AddFontDefault(&cfg);
        });
      }
      if (n == 3) {
        auto id = fmt::format("{:#x}", *f.x11_window());
        xwininfo = run_capture("xwininfo -id " + id + " 2>&1");
        xprop = run_capture("xprop -id " + id + " WM_NORMAL_HINTS _NET_WM_ICON WM_NAME 2>&1 | head -20");
        f.send(vc::Screenshot{});
      }
      for (const auto& s : f.screenshots()) shot = s;
      if (shot && !f.close_requested()) f.send(vc::Close{});
      if (!shot && n > 200) f.send(vc::Close{});  // never hang the test
      if (!shot) f.request_repaint();
    };
    return c;
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(exits, 1);

  EXPECT_NE(xwininfo.find("\"Calvanesse\""), std::string::npos) << xwininfo;
  EXPECT_NE(xwininfo.find("Width: 1440"), std::string::npos) << xwininfo;
  EXPECT_NE(xwininfo.find("Height: 880"), std::string::npos) << xwininfo;
  EXPECT_NE(xprop.find("minimum size: 980 by 600"), std::string::npos) << xprop;
  EXPECT_NE(xprop.find("64 x 64"), std::string::npos) << xprop;

  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1440);
  EXPECT_EQ(shot->height, 880);
  auto png = fs::path(CALV_BUILD_DIR) / "shell_window_test.png";
  auto saved = calv::save_png(*shot, png.string());
  ASSERT_TRUE(saved) << saved.error();
  // The "Valider" button is drawn in ImGui's blue where the element list says it is.
  auto el = std::find_if(elements.begin(), elements.end(),
                         [](const calv::UiElement& e) { return e.label == "Valider"; });
  ASSERT_NE(el, elements.end());
  auto c = el->rect.center();
  std::uint32_t px = shot->rgba_at(static_cast<int>(c.x) - 40, static_cast<int>(c.y) - 10);
  int r = px >> 24, g = (px >> 16) & 0xFF, b = (px >> 8) & 0xFF;
  EXPECT_GT(b, r + 40) << std::hex << px;
  EXPECT_GT(b, g) << std::hex << px;

  auto state = calv::load_shell_state(dir / "calvanesse-test" / calv::kShellStateFileName);
  ASSERT_TRUE(state.geometry);
  EXPECT_EQ(state.geometry->width, 1440);
  EXPECT_EQ(state.geometry->height, 880);
}

TEST_F(WindowTest, RestoresGeometryAndEndsOnSigtermDespiteCloseInterception) {
  calv::ShellState st;
  st.geometry = calv::WindowGeometry{30, 40, 1100, 700, false};
  st.gui_memory = "[Window][Mémoire]\nPos=10,10\nSize=200,100\nCollapsed=0\n\n";
  ASSERT_TRUE(calv::save_shell_state(dir / "calvanesse-test" / calv::kShellStateFileName, st));

  DemoClient* client = nullptr;
  int exits = 0, frames = 0, saves = 0;
  auto keep = [&](const DemoClient& d) {
    exits = d.exits;
    frames = d.frames;
    saves = d.saves;
  };
  auto state_file = dir / "calvanesse-test" / calv::kShellStateFileName;
  bool state_rewritten = false;
  int saves_at_removal = 0;
  std::string xwininfo;
  int close_requests = 0;
  bool memory_restored = false;
  auto result = calv::run_shell("Calvanesse-test", options(), [&](calv::ShellCreateContext&) {
    auto c = std::make_unique<DemoClient>();
    client = c.get();
    client->on_destroy = keep;
    client->save_interval = std::chrono::milliseconds(60);
    client->extra = [&](calv::ShellFrame& f) {
      if (f.close_requested()) {
        ++close_requests;
        f.send(vc::CancelClose{});
      }
      if (client->frames == 2) {
        memory_restored =
            std::string(ImGui::SaveIniSettingsToMemory()).find("[Window][Mémoire]") != std::string::npos;
        xwininfo = run_capture(fmt::format("xwininfo -id {:#x} 2>&1", *f.x11_window()));
        f.send(vc::Close{});  // refused above
      }
      // The shell's own state is saved at the client's interval, not only at exit.
      // Counted from the removal: on a busy machine the first saves may come before it.
      if (client->frames == 3) {
        std::filesystem::remove(state_file);
        saves_at_removal = client->saves;
      }
      if (client->frames > 3 && !state_rewritten && client->saves >= std::max(2, saves_at_removal + 1)) {
        state_rewritten = std::filesystem::exists(state_file);
        if (state_rewritten) ::kill(::getpid(), SIGTERM);
      }
      f.request_repaint_after(std::chrono::milliseconds(20));
      if (client->frames > 400) f.send(vc::Close{});
    };
    return c;
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(close_requests, 1);
  EXPECT_EQ(exits, 1);
  EXPECT_LT(frames, 300);
  EXPECT_GE(saves, 2);
  EXPECT_TRUE(state_rewritten);
  EXPECT_TRUE(memory_restored);
  EXPECT_NE(xwininfo.find("Width: 1100"), std::string::npos) << xwininfo;
  EXPECT_NE(xwininfo.find("Height: 700"), std::string::npos) << xwininfo;
}

TEST_F(WindowTest, ScreenshotModeNeitherRestoresNorSavesState) {
  calv::ShellState st;
  st.geometry = calv::WindowGeometry{30, 40, 1100, 700, false};
  auto state_file = dir / "calvanesse-test" / calv::kShellStateFileName;
  ASSERT_TRUE(calv::save_shell_state(state_file, st));
  auto before = std::filesystem::last_write_time(state_file);
  auto opt = options();
  opt.persist_state = false;
  opt.activate = false;
  std::string xwininfo;
  int exits = 0;
  auto result = calv::run_shell("Calvanesse-test", opt, [&](calv::ShellCreateContext&) {
    auto c = std::make_unique<DemoClient>();
    DemoClient* client = c.get();
    client->on_destroy = [&](const DemoClient& d) { exits = d.exits; };
    client->save_interval = std::chrono::milliseconds(20);
    client->extra = [&, client](calv::ShellFrame& f) {
      if (client->frames == 2) xwininfo = run_capture(fmt::format("xwininfo -id {:#x} 2>&1", *f.x11_window()));
      if (client->frames == 6) f.send(vc::Close{});
      f.request_repaint_after(std::chrono::milliseconds(30));
    };
    return c;
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(exits, 1);
  EXPECT_NE(xwininfo.find("Width: 1440"), std::string::npos) << xwininfo;
  EXPECT_EQ(std::filesystem::last_write_time(state_file), before);
  EXPECT_EQ(calv::load_shell_state(state_file).geometry->width, 1100);
}
