// The real window under a private Xvfb with real programs: a copied password reaches the X
// clipboard (xclip reads it) and the housekeeping step empties it after the configured delay
// (the App's clock is a fake one, moved by the test; the clipboard is the real one); the
// idle time read from the X server's MIT-SCREEN-SAVER extension drops after a pointer move
// made by xdotool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "session/x11/x11_window.hpp"
#include "shell/gui_shell.hpp"
#include "shell/headless_shell.hpp"
#include "store/store.hpp"
#include "support/xvfb.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using calv::testing::run_capture;
using calv::testing::TestXvfb;
using calv::testing::wait_until;

constexpr std::uint64_t kEntry = 1;
const char* kPassword = "Xvfb-s3cret-42";

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("calv_x11clip_" + std::to_string(::getpid()));
  Folder() {
    fs::remove_all(dir);
    fs::create_directories(dir / "Calvanesse");
  }
  ~Folder() { fs::remove_all(dir); }
  fs::path config() const { return dir / "Calvanesse"; }
};

Data one_entry() {
  Data d;
  Entry e;
  e.id = kEntry;
  e.kind = EntryKind::Ssh;
  e.name = "Serveur";
  e.host = "127.0.0.1";
  e.username = "moi";
  e.password = SecretString(kPassword);
  d.entries.push_back(e);
  d.next_id = 1;
  d.settings.clipboard_clear_seconds = 10;
  return d;
}

AppEnv env_for(const fs::path& config, const Clock& clock) {
  AppEnv env;
  env.clock = &clock;
  env.install_fonts = [](ImGuiContext*, float) {};
  env.config_dir = [config] { return std::optional<fs::path>(config); };
  return env;
}

std::string clipboard_text() {
  return run_capture("timeout 5 xclip -o -selection clipboard 2>/dev/null");
}

// Polls the X clipboard until it holds `want`.
bool clipboard_becomes(const std::string& want) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    if (clipboard_text() == want) return true;  // each read is a round trip through xclip
  }
  return false;
}

// Forwards to the App, copies the password once the window runs, and closes on request.
class Driver final : public ShellClient {
 public:
  explicit Driver(std::unique_ptr<App> app) : app_(std::move(app)) {}
  void raw_input_hook(FrameInput& in) override { app_->raw_input_hook(in); }
  void update(ShellFrame& frame) override {
    app_->update(frame);
    if (++frames_ == 3) app_->dispatch(act::CopyPassword{kEntry});
    if (quit) {
      app_->window.quitting = true;
      frame.send(vc::Close{});
    }
    frame.request_repaint_after(50ms);
  }
  void on_exit() override { app_->on_exit(); }
  std::atomic<bool> quit{false};

 private:
  std::unique_ptr<App> app_;
  int frames_ = 0;
};

TEST(ClipboardX11, CopiedPasswordReachesTheXClipboardAndIsCleared) {
  ASSERT_EQ(std::system("command -v xclip >/dev/null"), 0) << "xclip is needed";
  TestXvfb x;
  ASSERT_TRUE(x.started());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  Folder folder;
  {
    StoreOpen o = Store::open(folder.config() / "donnees.json");
    ASSERT_TRUE(o.store.save(one_entry()).has_value());
  }
  FakeClock clock;
  std::atomic<Driver*> driver = nullptr;
  bool copied = false, cleared = false;
  std::thread watcher([&] {
    driver.wait(nullptr);
    copied = clipboard_becomes(kPassword);
    clock.advance(11s);
    cleared = copied && clipboard_becomes("");
    driver.load()->quit = true;
  });
  ShellOptions opts;
  opts.persist_state = false;
  opts.activate = false;
  auto ran = run_shell("Calvanesse", opts, [&](ShellCreateContext& cc) {
    auto d = std::make_unique<Driver>(std::make_unique<App>(cc, AppStart{}, env_for(folder.config(), clock)));
    driver = d.get();
    driver.notify_all();
    return d;
  });
  watcher.join();
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_TRUE(copied) << "xclip read: " << clipboard_text();
  EXPECT_TRUE(cleared);
}

TEST(IdleX11, ScreenSaverIdleTimeDropsAfterAPointerMove) {
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is needed";
  TestXvfb x;
  ASSERT_TRUE(x.started());
  ::setenv("DISPLAY", x.display().c_str(), 1);
  Folder folder;
  {
    StoreOpen o = Store::open(folder.config() / "donnees.json");
    Data d = one_entry();
    d.settings.auto_lock_on_idle = true;
    d.settings.auto_lock_minutes = 600;
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  FakeClock clock;
  std::vector<std::optional<std::uint32_t>> seen;
  App* app = nullptr;
  HeadlessShell shell(HeadlessOptions{}, [&](ShellCreateContext& cc) {
    AppEnv env = env_for(folder.config(), clock);
    env.idle_ms = [&] {
      // The default reading, recorded.
      auto v = x11_screen_saver_query();
      seen.push_back(v);
      return v;
    };
    auto a = std::make_unique<App>(cc, AppStart{}, env);
    app = a.get();
    return a;
  });
  ASSERT_TRUE(app->doc.store.set_master_password(std::string_view("mot de passe maître")).has_value());
  // The server counts the idle time from its last input: frames until it reads a second.
  ASSERT_TRUE(wait_until(
      [&] {
        shell.step();
        return !seen.empty() && seen.back().value_or(0) >= 1000;
      },
      120s))
      << "MIT-SCREEN-SAVER answered " << (seen.empty() ? "nothing" : seen.back() ? "too little" : "no value");
  const std::uint32_t before = *seen.back();
  ASSERT_EQ(std::system("xdotool mousemove 200 200 && xdotool mousemove 300 300"), 0);
  shell.step();
  ASSERT_TRUE(seen.back().has_value());
  EXPECT_LT(*seen.back(), before);
  EXPECT_TRUE(app->doc.data) << "far from the limit";
}

}  // namespace
}  // namespace calv
