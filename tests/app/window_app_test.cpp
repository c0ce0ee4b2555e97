// The real program in a private Xvfb: the window's options as the X server sees them, the
// demonstration data written on an empty folder, a read-only second instance, SIGTERM
// saving through on_exit, the screenshot mode's picture, and a window manager's close
// request (minimise by default, quit when the settings say so).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "model/demo.hpp"
#include "store/store.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace calv;
using calv::testing::run_capture;
using calv::testing::TestXvfb;
namespace {

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process with its own environment additions.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::pair<std::string, std::string>> env,
        std::vector<std::string> unset = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      for (auto& k : unset) ::unsetenv(k.c_str());
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      std::vector<char*> a;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      ::execv(a[0], a.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool alive() {
    if (status_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      return false;
    }
    return true;
  }
  // Waits for the end; the exit status, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (alive() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    if (!status_) return -1;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  }
  void signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

template <typename F>
bool wait_until(F f, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return f();
}

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st;
}

// A save moves a new file in place; inode numbers are reused at once, the time is not.
bool rewritten(const struct stat& before, const struct stat& after) {
  return after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

struct AppWindowTest : ::testing::Test {
  void SetUp() override {
    if (!have("xwininfo") || !have("xprop")) GTEST_SKIP() << "xwininfo/xprop missing (package x11-utils)";
    xvfb = std::make_unique<TestXvfb>();
    if (!xvfb->started()) GTEST_SKIP() << "Xvfb is not installed or did not start (package xvfb)";
    dir = fs::temp_directory_path() /
          ("calv_appwin_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "data");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::vector<std::pair<std::string, std::string>> env(std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> e = {{"DISPLAY", xvfb->display()},
                                                          {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                          {"XDG_DATA_HOME", (dir / "data").string()}};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  std::unique_ptr<Child> start_app(std::vector<std::string> args = {},
                                   std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::string> argv{CALV_BUILD_DIR "/calvanesse"};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Child>(argv, env(more),
                                   std::vector<std::string>{"APPDATA", "WAYLAND_DISPLAY", "ZV_WAYLAND"});
  }
  std::string x(const std::string& cmd) { return run_capture("DISPLAY=" + xvfb->display() + " " + cmd + " 2>&1"); }
  fs::path data_file() const { return dir / "config" / "Calvanesse" / "donnees.json"; }
  // Windows titled Calvanesse that are shown. The window exists, hidden, while the program
  // still builds its fonts and before it handles SIGTERM or a close request: only a shown
  // window says that it runs its frames.
  int windows_shown() {
    std::istringstream tree(x("xwininfo -root -tree"));
    int shown = 0;
    for (std::string line; std::getline(tree, line);) {
      const auto id = line.find("0x");
      if (id == std::string::npos || line.find("\"Calvanesse\"") == std::string::npos) continue;
      const std::string info = x("xwininfo -id " + line.substr(id, line.find(' ', id) - id));
      shown += info.find("IsViewable") != std::string::npos;
    }
    return shown;
  }
  bool window_up() { return windows_shown() > 0; }

  std::unique_ptr<TestXvfb> xvfb;
  fs::path dir;
};

TEST_F(AppWindowTest, OpensOnDemoDataSecondInstanceReadOnlySigtermSaves) {
  auto first = start_app();
  ASSERT_TRUE(wait_until([&] { return fs::exists(data_file()); }, 20s)) << "donnees.json was never written";
  ASSERT_TRUE(wait_until([&] { return window_up(); }, 10s));
  std::string info = x("xwininfo -name Calvanesse");
  EXPECT_NE(info.find("Width: 1440"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 880"), std::string::npos) << info;
  std::string hints = x("xprop -name Calvanesse WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 980 by 600"), std::string::npos) << hints;
  std::string icon = x("xprop -name Calvanesse _NET_WM_ICON");
  EXPECT_NE(icon.find("64 x 64"), std::string::npos) << icon.substr(0, 200);

  StoreOpen opened = Store::open(data_file());
  auto* plain = std::get_if<load_outcome::Plain>(&opened.outcome);
  ASSERT_NE(plain, nullptr);
  bool production = false;
  for (const auto& e : plain->data.entries) production |= e.name == "Production";
  EXPECT_TRUE(production);

  // A second instance on the same folder: read-only, never writes.
  struct stat before = stat_of(data_file());
  std::string bytes;
  {
    std::ifstream in(data_file(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    auto second = start_app();
    ASSERT_TRUE(wait_until([&] { return windows_shown() == 2; }, 20s));
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(second->alive());
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait(10s), 0);
  }
  struct stat after = stat_of(data_file());
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  {
    std::ifstream in(data_file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }

  // SIGTERM on the first: on_exit runs and writes the file again (a new file is moved in).
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(20s), 0);
  EXPECT_TRUE(rewritten(before, stat_of(data_file()))) << "the data file was not saved at exit";
  StoreOpen again = Store::open(data_file());
  EXPECT_TRUE(std::holds_alternative<load_outcome::Plain>(again.outcome));
}

TEST_F(AppWindowTest, UnreadableAndEncryptedFilesAreLeftByteForByte) {
  fs::create_directories(data_file().parent_path());
  struct Case {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"garbage",
       [&] {
         std::ofstream out(data_file(), std::ios::binary | std::ios::trunc);
         out << "pas du JSON du tout \x01\x02";
       }},
      {"encrypted",
       [&] {
         fs::remove(data_file());
         StoreOpen o = Store::open(data_file());
         ASSERT_TRUE(o.store.set_master_password("maître").has_value());
         ASSERT_TRUE(o.store.save(create_demo_data()).has_value());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    std::string before;
    {
      std::ifstream in(data_file(), std::ios::binary);
      before.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct stat st_before = stat_of(data_file());
    auto app = start_app();
    ASSERT_TRUE(wait_until([&] { return window_up(); }, 20s));
    std::this_thread::sleep_for(1s);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
    std::ifstream in(data_file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_FALSE(rewritten(st_before, stat_of(data_file())));
  }
}

TEST_F(AppWindowTest, ScreenshotModeWritesTheDarkWindowWithTheDemoEntries) {
  fs::path png = fs::path(CALV_BUILD_DIR) / "app_window_screenshot.png";
  fs::remove(png);
  auto shot = start_app({"--screenshot", png.string()}, {{"ZV_SHOT_FRAMES", "10"}});
  EXPECT_EQ(shot->wait(60s), 0);
  ASSERT_TRUE(fs::exists(png));
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(h, 880);
  // Dark theme: the central area and the side rail are near black; the navigation column
  // holds lighter text pixels (the entries' names).
  auto at = [&](int xx, int yy) { return px + (static_cast<std::size_t>(yy) * w + xx) * 4; };
  EXPECT_LT(at(1000, 600)[0], 60);
  EXPECT_LT(at(25, 400)[0], 60);
  int light = 0;
  for (int yy = 60; yy < 500; ++yy)
    for (int xx = 60; xx < 340; ++xx) light += at(xx, yy)[0] > 170 && at(xx, yy)[1] > 170;
  EXPECT_GT(light, 200);
  stbi_image_free(px);
  // Screenshot mode reads and writes no data file.
  EXPECT_FALSE(fs::exists(data_file()));
}

TEST_F(AppWindowTest, WindowManagerCloseMinimisesByDefaultAndQuitsWhenSetTo) {
  if (!have("wmctrl") || !have("openbox")) GTEST_SKIP() << "wmctrl or openbox missing: close test skipped";
  Child wm({"/usr/bin/openbox", "--sm-disable"}, {{"DISPLAY", xvfb->display()}});
  ASSERT_TRUE(wait_until([&] { return x("wmctrl -m").find("Name:") != std::string::npos; }, 10s))
      << "openbox did not start";

  {
    auto app = start_app();
    ASSERT_TRUE(wait_until([&] { return window_up() && fs::exists(data_file()); }, 20s));
    std::this_thread::sleep_for(500ms);
    x("wmctrl -c Calvanesse");
    ASSERT_TRUE(wait_until([&] { return x("xprop -name Calvanesse WM_STATE").find("Iconic") != std::string::npos; },
                           5s))
        << x("xprop -name Calvanesse WM_STATE");
    EXPECT_TRUE(app->alive());
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
  }

  // The close behaviour set to quit: the window closes, on_exit runs and saves.
  {
    StoreOpen o = Store::open(data_file());
    auto* plain = std::get_if<load_outcome::Plain>(&o.outcome);
    ASSERT_NE(plain, nullptr);
    plain->data.settings.close_minimizes = false;
    ASSERT_TRUE(o.store.save(plain->data).has_value());
  }
  struct stat before = stat_of(data_file());
  std::this_thread::sleep_for(20ms);
  auto app = start_app();
  ASSERT_TRUE(wait_until([&] { return window_up(); }, 20s));
  std::this_thread::sleep_for(500ms);
  x("wmctrl -c Calvanesse");
  EXPECT_EQ(app->wait(20s), 0);
  EXPECT_TRUE(rewritten(before, stat_of(data_file()))) << "the data file was not saved at exit";
  wm.signal(SIGTERM);
  wm.wait(5s);
}

}  // namespace
