// The recordings dialog in the real window under a private Xvfb: the App runs in the window's
// loop here, the person's clicks come from xdotool at the places the App drew its controls,
// and the player's clock is the App's injected one, moved by the test. A recording is opened
// from the list, played to its end, and moved back to 1:00 with the slider; both screens are
// kept in the build folder (records_window_*.png).
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "shell/gui_shell.hpp"
#include "store/store.hpp"
#include "support/xvfb.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The meeting point of two threads. The window's loop copies the App's state here after a frame,
// and the driver reads it under `mu`, so the driver never touches the App itself. Requests go the
// other way through want_shot and want_close.
struct Published {
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<Waker> waker;
  std::uint64_t window = 0;
  int frames = 0;
  std::vector<UiElement> elements;
  bool records_open = false;
  bool player = false;
  bool playing = false;
  std::uint64_t position = 0, duration = 0;
  std::string screen;
  std::vector<std::string> log;
  std::shared_ptr<const RgbaImage> shot;
  bool want_shot = false;
  bool want_close = false;
};

// The App, with what the test thread reads published after every frame.
class WatchedApp final : public ShellClient {
 public:
  WatchedApp(std::unique_ptr<App> app, Published& pub) : app_(std::move(app)), pub_(pub) {}
  void raw_input_hook(FrameInput& in) override { app_->raw_input_hook(in); }
  // Stores the picture without a notify of its own; a thread waiting for it looks again when the
  // next update notifies.
  void on_screenshot(const std::shared_ptr<const RgbaImage>& img) override {
    std::lock_guard lock(pub_.mu);
    pub_.shot = img;
  }
  void update(ShellFrame& f) override {
    bool quit = false;
    {
      // The flag is copied and the lock released before the App draws, so the driver can read the
      // last frame meanwhile.
      std::lock_guard lock(pub_.mu);
      quit = pub_.want_close;
    }
    // The File menu's "Quitter": closing the window alone would only minimise it.
    if (quit) app_->window.quitting = true;
    app_->update(f);
    // One lock covers the whole copy, so a waiting predicate sees values of a single frame and
    // never a mix of two.
    std::lock_guard lock(pub_.mu);
    ++pub_.frames;
    pub_.elements = app_->drawn.ui_elements;
    pub_.records_open = app_->recordings.records_open;
    pub_.player = app_->recordings.record_player.has_value();
    // Without a player these fields keep their last values; the test still reads the screen's text
    // after the window has closed.
    if (auto& p = app_->recordings.record_player) {
      pub_.playing = p->playing;
      pub_.position = p->position;
      pub_.duration = p->duration();
      pub_.screen = p->screen.screen_text();
    }
    if (app_->doc.data) {
      pub_.log.clear();
      for (const LogLine& l : app_->doc.data->log) pub_.log.push_back(l.text);
    }
    if (pub_.want_shot) {
      f.send(vc::Screenshot{});
      // Cleared once sent, so one request makes one screenshot. want_close stays set, and the
      // close is sent again on any further frame.
      pub_.want_shot = false;
    }
    if (pub_.want_close) f.send(vc::Close{});
    pub_.cv.notify_all();
  }
  void save() override { app_->save(); }
  void on_exit() override { app_->on_exit(); }
  std::array<float, 4> clear_color() const override { return app_->clear_color(); }
  bool persist_gui_memory() const override { return false; }

 private:
  std::unique_ptr<App> app_;
  Published& pub_;
};

class RecordsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = std::make_unique<TestXvfb>();
    // A missing tool skips the test, while an Xvfb that is there and does not start fails it.
    if (!xvfb_->present()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    dir_ = fs::temp_directory_path() / fmt::format("calv_records_window_{}", ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Calvanesse" / "journaux");
  }
  void TearDown() override {
    // The path is still empty when SetUp stopped early, and there is then nothing to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The predicate runs with `mu` held, so it must not lock it again or call a helper that does.
  // False means the time ran out.
  bool wait(const std::function<bool(Published&)>& pred, std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(pub_.mu);
    return pub_.cv.wait_for(lock, timeout, [&] { return pred(pub_); });
  }
  void xdo(const std::string& args) {
    // The limit of 20 s keeps a stuck xdotool from blocking the driver. A failed command is noted
    // and the driver goes on.
    const std::string cmd = "timeout 20 xdotool " + args + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Clicks at a place of the window given in the App's units (points; one pixel each here).
  void click_at(float x, float y) {
    std::uint64_t w = 0;
    {
      // The lock ends before xdotool starts: the window's loop needs it to finish a frame while
      // the click is under way.
      std::lock_guard lock(pub_.mu);
      w = pub_.window;
    }
    xdo(fmt::format("mousemove --window {} {} {} click 1", w, static_cast<int>(x), static_cast<int>(y)));
    // Asks for a frame, so the effect of the click is published and waiters are notified.
    pub_.waker->request_repaint();
  }
  // Waits for the control, then clicks its middle.
  bool click(const std::string& label) {
    std::optional<UiElement> found;
    // There is no break, so the last element with this label wins when several share it. `found`
    // is set inside the predicate and tells the outcome, which makes the result of wait
    // superfluous.
    wait([&](Published& p) {
      for (const UiElement& e : p.elements)
        if (e.label == label) found = e;
      return found.has_value();
    });
    if (!found) return false;
    click_at(found->rect.center().x, found->rect.center().y);
    return true;
  }
  std::shared_ptr<const RgbaImage> shoot(const std::string& name) {
    {
      std::lock_guard lock(pub_.mu);
      // The previous picture is dropped in the same lock as the request, otherwise the wait below
      // would be met at once by an old one. Null is returned if none arrives.
      pub_.shot.reset();
      pub_.want_shot = true;
    }
    pub_.waker->request_repaint();
    std::shared_ptr<const RgbaImage> img;
    if (wait([](Published& p) { return p.shot != nullptr; })) {
      std::lock_guard lock(pub_.mu);
      img = pub_.shot;
    }
    if (img) {
      EXPECT_TRUE(save_png(*img, (fs::path(CALV_BUILD_DIR) / ("records_window_" + name + ".png")).string()));
    }
    return img;
  }

  std::unique_ptr<TestXvfb> xvfb_;
  fs::path dir_;
  Published pub_;
  FakeClock clock_{1'700'000'000, 0};
};

TEST_F(RecordsWindow, PlaysToTheEndAndSeeksBackToOneMinute) {
  // The data file and, beside it, a recording made by the recorder at known times.
  {
    // The block destroys this Store before the App opens the same file.
    StoreOpen o = Store::open(dir_ / "Calvanesse" / "donnees.json");
    Data d;
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  FakeClock rec_clock(1'700'000'000, 0);
  auto rec = Recorder::create(dir_ / "Calvanesse" / "journaux", "term", "Serveur web", "10.0.0.5:22", nullptr,
                              rec_clock);
  ASSERT_TRUE(rec) << rec.error();
  // 80 columns by 24 rows, set before any output.
  rec->write_event('r', std::string("\x50\0\x18\0", 4));
  const std::pair<int, const char*> lines[] = {{1, "$ uptime\r\n"},
                                               {30, "\x1b[32mtrente secondes\x1b[0m\r\n$ "},
                                               {59, "\x1b[1;33mune minute\x1b[0m\r\n$ "},
                                               {90, "\x1b[31mquatre-vingt-dix\x1b[0m\r\n$ "},
                                               {300, "fin de la session\r\n"}};
  int at = 0;
  for (const auto& [t, text] : lines) {
    // The table holds seconds from the start and the clock takes steps: 1, 29, 29, 31 and 210,
    // which add up to 300.
    rec_clock.advance(std::chrono::seconds(t - at));
    at = t;
    rec->write_event('o', text);
  }
  const std::string file = rec->path().filename().string();
  rec->close();

  // Declared outside the callback, so the thread can be joined once run_shell, which runs the
  // window's loop on this thread, has returned.
  std::thread driver;
  ShellOptions o;
  o.persist_state = false;
  o.state_dir = dir_;
  auto result = run_shell("calvanesse-test", o, [&](ShellCreateContext& cc) {
    {
      // Filled in before the driver starts, which uses both. A window that is not an X11 one would
      // leave 0, and the driver waits for another value.
      std::lock_guard lock(pub_.mu);
      pub_.waker = cc.waker;
      pub_.window = cc.x11_window.value_or(0);
    }
    AppEnv env;
    env.clock = &clock_;
    const fs::path folder = dir_ / "Calvanesse";
    // The App finds its data file and recordings in the temporary folder, not in the person's own.
    env.config_dir = [folder] { return std::optional<fs::path>(folder); };
    env.open_external = [](const std::string&) {};
    auto client = std::make_unique<WatchedApp>(std::make_unique<App>(cc, AppStart{}, std::move(env)), pub_);
    // Started before the first frame, hence the wait that opens it. It checks with EXPECT
    // throughout: an ASSERT would leave the lambda before want_close is set, and the window's loop
    // would not end.
    driver = std::thread([this, file] {
      EXPECT_TRUE(wait([](Published& p) { return p.frames > 2 && p.window != 0; }));
      xdo(fmt::format("mousemove --window {} 400 300", pub_.window));
      EXPECT_TRUE(click("Affichage"));
      EXPECT_TRUE(click("Enregistrements"));
      EXPECT_TRUE(wait([](Published& p) { return p.records_open; }));
      shoot("list");
      EXPECT_TRUE(click("Lire : " + file));
      EXPECT_TRUE(wait([](Published& p) { return p.player; }));
      // Played to the end by the App's clock.
      clock_.advance(301s);
      pub_.waker->request_repaint();
      // A positive duration is asked for because the fields start as not playing with 0 == 0,
      // which would pass for a finished recording.
      EXPECT_TRUE(wait([](Published& p) { return !p.playing && p.position == p.duration && p.duration > 0; }));
      shoot("end");
      // The slider back to 1:00.
      std::optional<UiElement> slider;
      wait([&](Published& p) {
        for (const UiElement& e : p.elements)
          if (e.label == "Position") slider = e;
        return slider.has_value();
      });
      if (slider) {
        const float grab = 10;  // the slider's grab, as wide as ImGui's style gives it at zoom 1
        const float w = slider->rect.right - slider->rect.left;
        // The same geometry as ImGui's slider: for a width of 314 the travel is 300, and a fifth
        // of it puts the click at left + 7 + 60.
        click_at(slider->rect.left + 2 + grab / 2 + (w - 4 - grab) * (60.0f / 300.0f), slider->rect.center().y);
      }
      EXPECT_TRUE(wait([](Published& p) { return p.position > 55'000 && p.position < 65'000; }))
          << pub_.position;
      shoot("one_minute");
      {
        std::lock_guard lock(pub_.mu);
        pub_.want_close = true;
      }
      // The flag is read inside update, so a frame has to be asked for.
      pub_.waker->request_repaint();
    });
    return client;
  });
  // If the window never came up, the callback may not have run and there is no thread to join. The
  // join stands before the ASSERT because returning with a joinable thread would end the program.
  if (driver.joinable()) driver.join();
  ASSERT_TRUE(result) << result.error();
  std::lock_guard lock(pub_.mu);
  EXPECT_NE(pub_.screen.find("une minute"), std::string::npos) << pub_.screen;
  EXPECT_EQ(pub_.screen.find("quatre-vingt-dix"), std::string::npos) << pub_.screen;
  EXPECT_NE(std::find(pub_.log.begin(), pub_.log.end(), "Enregistrement consulté : Serveur web — 10.0.0.5:22"),
            pub_.log.end());
}

}  // namespace
}  // namespace calv::testing
