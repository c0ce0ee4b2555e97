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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "shell/demo_client.hpp"
#include "shell/input_pipeline.hpp"
#include "ui/ui_paint.hpp"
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

namespace {

// Polls `pred` until it holds or `limit` (only a hang) has passed.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = calv::testing::kHangLimit) {
  return calv::testing::wait_until(pred, limit);
}

}  // namespace

// Clicks from the X server (xdotool's press and release arrive together, after a move to
// the button) count as clicks in the real window as they do through the headless driver,
// and after the window is resized, a button held in its bottom-right corner is drawn and
// hit where the new size puts it.
TEST_F(WindowTest, XdotoolClicksCountBeforeAndAfterAResize) {
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "xdotool or xwininfo missing (packages xdotool, x11-utils)";
  }
  DemoClient* client = nullptr;
  std::atomic<int> ok_clicks{0}, corner_clicks{0}, toolkit_corner{0}, frames{0};
  std::atomic<bool> finished{false}, want_shot{false}, held{false}, focused{true};
  std::mutex mu;
  calv::Rect valider{}, corner{};
  calv::Vec2 size{};
  std::shared_ptr<const calv::RgbaImage> shot;
  std::thread driver;
  std::string log;  // what the driver saw, for the failure messages
  int client_toolkit_clicks = 0;

  std::atomic<bool> over{false};
  // Waits until `cond` holds, or the window has closed (its own hang limit); whether it held.
  auto wait_for = [&](auto cond) {
    ::wait_for([&] { return over.load() || cond(); });
    return cond();
  };
  auto drive = [&](std::uint64_t window) {
    auto id = fmt::format("{:#x}", window);
    auto click_at = [&](calv::Rect r) {
      auto c = r.center();
      run_capture(fmt::format("xdotool mousemove --window {} {} {} click 1 2>&1", id,
                              static_cast<int>(c.x), static_cast<int>(c.y)));
    };
    auto rect_of = [&](calv::Rect& r) {
      std::lock_guard lock(mu);
      return r;
    };
    auto size_is = [&](float w, float h) {
      std::lock_guard lock(mu);
      return size.x == w && size.y == h;
    };
    if (!wait_for([&] { return rect_of(valider).right > 0; })) {
      log += "no Valider button; ";
    } else {
      click_at(rect_of(valider));
      if (!wait_for([&] { return ok_clicks.load() >= 1; })) log += "first click lost; ";
      // The keyboard focus goes to the root window and comes back while the button is held
      // (what a window manager does around a click into an inactive window); the release
      // still comes to the window. One burst: the shell times a click's hold from when it
      // reads the press to when it reads the release, so a test that waited for a frame in
      // between would hold it longer than a click on a loaded machine.
      auto c = rect_of(valider).center();
      std::string root = run_capture("xwininfo -root 2>&1");
      auto at = root.find("Window id: ");
      root = at == std::string::npos ? "" : root.substr(at + 11, root.find(' ', at + 11) - at - 11);
      run_capture(fmt::format("xdotool mousemove --window {} {} {} mousedown 1 windowfocus {} windowfocus {} mouseup 1 2>&1",
                              id, static_cast<int>(c.x), static_cast<int>(c.y), root, id));
      if (!wait_for([&] { return ok_clicks.load() >= 2; })) log += "click across the focus change lost; ";
      if (!wait_for([&] { return focused.load(); })) log += "focus never back; ";
    }
    run_capture(fmt::format("xdotool windowsize {:#x} 1100 700 2>&1", window));
    if (!wait_for([&] { return size_is(1100, 700); })) log += "size never reached; ";
    // A few frames at the new size, then the corner button where it now is.
    int f0 = frames.load();
    wait_for([&] { return frames.load() >= f0 + 3; });
    click_at(rect_of(corner));
    if (!wait_for([&] { return corner_clicks.load() >= 1; })) log += "corner click lost; ";
    want_shot = true;
    wait_for([&] {
      std::lock_guard lock(mu);
      return shot != nullptr;
    });
    finished = true;
  };

  auto started = std::chrono::steady_clock::now();
  auto result = calv::run_shell("Calvanesse-test", options(), [&](calv::ShellCreateContext&) {
    auto c = std::make_unique<DemoClient>();
    client = c.get();
    client->on_destroy = [&](const DemoClient& d) { client_toolkit_clicks = d.toolkit_clicks; };
    // The element list is complete between frames, when the raw input arrives.
    client->hook = [&](calv::FrameInput&) {
      std::lock_guard lock(mu);
      for (const auto& e : client->ui_elements) {
        if (e.label == "Valider") valider = e.rect;
      }
    };
    client->extra = [&](calv::ShellFrame& f) {
      ImGuiIO& io = ImGui::GetIO();
      ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 230, io.DisplaySize.y - 70));
      ImGui::SetNextWindowSize(ImVec2(220, 60));
      ImGui::Begin("coin", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings);
      bool pressed = ImGui::Button("Coin", ImVec2(200, 40));
      ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      ImGui::End();
      if (pressed) ++toolkit_corner;
      if (calv::ctx_clicked(pressed)) ++corner_clicks;
      ok_clicks = client->ok_clicks;
      held = io.MouseDown[0];
      if (const calv::FrameInput* in = calv::current_frame_input()) focused = in->focused;
      ++frames;
      {
        std::lock_guard lock(mu);
        corner = calv::Rect{a.x, a.y, b.x, b.y};
        size = {io.DisplaySize.x, io.DisplaySize.y};
        for (const auto& s : f.screenshots()) shot = s;
      }
      if (want_shot.exchange(false)) f.send(vc::Screenshot{});
      if (client->frames == 3) driver = std::thread(drive, *f.x11_window());
      if (finished || std::chrono::steady_clock::now() - started > std::chrono::seconds(60)) {
        f.send(vc::Close{});
      }
      f.request_repaint_after(std::chrono::milliseconds(20));
    };
    return c;
  });
  over = true;
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(result) << result.error();
  // Every click ImGui saw is a click for the queries too.
  EXPECT_EQ(ok_clicks.load(), 2) << log;
  EXPECT_EQ(client_toolkit_clicks, 2) << log;
  EXPECT_EQ(toolkit_corner.load(), 1) << log;
  EXPECT_EQ(corner_clicks.load(), 1) << log;
  ASSERT_TRUE(shot) << log;
  EXPECT_EQ(shot->width, 1100);
  EXPECT_EQ(shot->height, 700);
  (void)calv::save_png(*shot, (fs::path(CALV_BUILD_DIR) / "shell_window_clicks.png").string());
  // The corner button is drawn in ImGui's blue where it was clicked.
  auto c = corner.center();
  std::uint32_t px = shot->rgba_at(static_cast<int>(c.x) - 60, static_cast<int>(c.y) - 10);
  int r = px >> 24, g = (px >> 16) & 0xFF, b = (px >> 8) & 0xFF;
  EXPECT_GT(b, r + 40) << std::hex << px;
  EXPECT_GT(b, g) << std::hex << px;
}

// In the real window too, a frame asked from inside a frame runs without any event: once the
// window is idle, one wake-up runs one frame, which asks for the next. (A watchdog ends the
// loop through SIGTERM if that frame never comes.)
TEST_F(WindowTest, RepaintAskedFromAFrameRunsWithoutAnyEvent) {
  std::atomic<bool> over{false}, ask{false};
  std::atomic<int> frames{0}, asked_at{-1}, answered_at{-1};
  std::shared_ptr<calv::Waker> waker;
  std::thread driver;
  auto drive = [&] {
    // Idle: no frame for 300 ms.
    int seen = -1;
    for (int i = 0; i < 200 && seen != frames.load(); ++i) {
      seen = frames.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ask = true;
    waker->request_repaint();
    if (!wait_for([&] { return over.load(); })) ::kill(::getpid(), SIGTERM);
  };
  auto result = calv::run_shell("Calvanesse-test", options(), [&](calv::ShellCreateContext& cc) {
    waker = cc.waker;
    auto c = std::make_unique<DemoClient>();
    DemoClient* client = c.get();
    client->extra = [&, client](calv::ShellFrame& f) {
      frames = client->frames;
      if (client->frames == 1) driver = std::thread(drive);
      if (ask.exchange(false)) {
        asked_at = client->frames;
        calv::request_ui_repaint();
      } else if (asked_at.load() >= 0 && answered_at.load() < 0) {
        answered_at = client->frames;
        f.send(vc::Close{});
      }
    };
    return c;
  });
  over = true;
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_GE(asked_at.load(), 1);
  EXPECT_EQ(answered_at.load(), asked_at.load() + 1) << "the asked frame never ran";
}

// A click from the X server is followed by a frame without input, in which ImGui shows what
// the click opened; nothing else asks for it here.
TEST_F(WindowTest, FrameThatTookAClickIsFollowedByAnother) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool missing";
  std::atomic<bool> over{false}, timed_out{false};
  std::shared_ptr<calv::Waker> waker;
  std::atomic<int> frames{0}, clicked_at{-1}, next_at{-1};
  std::mutex mu;
  calv::Rect valider{};
  std::thread driver;
  auto drive = [&](std::uint64_t window) {
    int seen = -1;
    for (int i = 0; i < 200 && seen != frames.load(); ++i) {
      seen = frames.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    calv::Vec2 c;
    {
      std::lock_guard lock(mu);
      c = valider.center();
    }
    run_capture(fmt::format("xdotool mousemove --window {:#x} {} {} click 1 2>&1", window, static_cast<int>(c.x),
                            static_cast<int>(c.y)));
    // The frame never came: wake the loop so that the test ends.
    if (!wait_for([&] { return over.load(); })) {
      timed_out = true;
      waker->request_repaint();
    }
  };
  auto result = calv::run_shell("Calvanesse-test", options(), [&](calv::ShellCreateContext& cc) {
    waker = cc.waker;
    auto c = std::make_unique<DemoClient>();
    DemoClient* client = c.get();
    client->hook = [&, client](calv::FrameInput&) {
      std::lock_guard lock(mu);
      for (const auto& e : client->ui_elements) {
        if (e.label == "Valider") valider = e.rect;
      }
    };
    client->extra = [&, client](calv::ShellFrame& f) {
      frames = client->frames;
      if (client->frames == 2) driver = std::thread(drive, *f.x11_window());
      if (clicked_at.load() < 0 && client->ok_clicks > 0) {
        clicked_at = client->frames;
      } else if (timed_out) {
        f.send(vc::Close{});
      } else if (clicked_at.load() >= 0 && next_at.load() < 0) {
        next_at = client->frames;
        over = true;
        f.send(vc::Close{});
      }
    };
    return c;
  });
  over = true;
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(result) << result.error();
  ASSERT_GE(clicked_at.load(), 1);
  EXPECT_EQ(next_at.load(), clicked_at.load() + 1) << "no frame after the click";
}
