// The real program in a private Xvfb: the window's options as the X server sees them, the
// demonstration data written on an empty folder, a read-only second instance, SIGTERM
// saving through on_exit, the screenshot mode's picture, a window manager's close request
// (minimise by default, quit when the settings say so), SIGHUP during the save of a large
// file, and a configuration folder the user may not write to.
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
#include <set>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "model/demo.hpp"
#include "store/store.hpp"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "support/screen_pixels.hpp"
#include "support/xvfb.hpp"
#include "support/screenshot.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using namespace calv;
using calv::testing::run_capture;
using calv::testing::TestXvfb;
using calv::testing::kHangLimit;
using calv::testing::wait_until;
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
  // Waits for the end; the exit status, or -1 when it did not end in time (a hang).
  int wait(std::chrono::milliseconds limit = kHangLimit) {
    wait_until([&] { return !alive(); }, limit);
    if (!status_) return -1;
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
  }
  // Sends `sig`; a quit signal only once the program handles it (a signal that arrives
  // before its watcher is installed would end it at once, which is not what is tested).
  void signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Whether the process has installed its own handler for `sig` (its quit-signal watcher).
bool catches(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  }
  return false;
}
bool catches_sigterm(pid_t pid) { return catches(pid, SIGTERM); }

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st;
}

// A save moves a new file in place; inode numbers are reused at once, the time is not.
bool rewritten(const struct stat& before, const struct stat& after) {
  return after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

// Sets the file's modification time far in the past, so that any later write shows however
// coarse the file system's clock is.
void age(const fs::path& p) {
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  ::utimensat(AT_FDCWD, p.c_str(), old, 0);
}

void Child::signal(int sig) {
  if (sig == SIGTERM || sig == SIGHUP || sig == SIGINT) {
    wait_until([&] { return !alive() || catches(pid_, sig); });
  }
  ::kill(pid_, sig);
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
  std::string main_id() { return calv::testing::calvanesse_window(xvfb->display()); }
  bool window_up() { return x("xwininfo -id " + main_id()).find("IsViewable") != std::string::npos; }
  // The window shows a frame of the program (its first frames run once the data is loaded):
  // a good part of the screen is no longer the server's black.
  bool drawn() {
    calv::testing::Screenshot shot = calv::testing::take_screenshot(xvfb->display());
    if (shot.width == 0) return false;
    const calv::testing::Rect all{0, 0, shot.width, shot.height};
    return shot.width * shot.height - calv::testing::count_near(shot, all, calv::testing::Rgb{0, 0, 0}, 4) > 100'000;
  }
  // The window manager has taken the window (a close request sent earlier would be lost).
  bool managed() { return x("xprop -id " + main_id() + " WM_STATE").find("Normal") != std::string::npos; }

  std::unique_ptr<TestXvfb> xvfb;
  fs::path dir;
};

TEST_F(AppWindowTest, OpensOnDemoDataSecondInstanceReadOnlySigtermSaves) {
  auto first = start_app();
  ASSERT_TRUE(wait_until([&] { return fs::exists(data_file()); })) << "donnees.json was never written";
  ASSERT_TRUE(wait_until([&] { return window_up(); }));
  std::string info = x("xwininfo -id " + main_id());
  EXPECT_NE(info.find("Width: 1440"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 880"), std::string::npos) << info;
  std::string hints = x("xprop -id " + main_id() + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 980 by 600"), std::string::npos) << hints;
  std::string icon = x("xprop -id " + main_id() + " _NET_WM_ICON");
  EXPECT_NE(icon.find("64 x 64"), std::string::npos) << icon.substr(0, 200);

  StoreOpen opened = Store::open(data_file());
  auto* plain = std::get_if<load_outcome::Plain>(&opened.outcome);
  ASSERT_NE(plain, nullptr);
  bool production = false;
  for (const auto& e : plain->data.entries) production |= e.name == "Production";
  EXPECT_TRUE(production);

  // A second instance on the same folder: read-only, never writes.
  age(data_file());
  struct stat before = stat_of(data_file());
  std::string bytes;
  {
    std::ifstream in(data_file(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    auto second = start_app();
    // Once it handles SIGTERM, the signal makes it load, then end through on_exit.
    ASSERT_TRUE(wait_until([&] { return !second->alive() || catches_sigterm(second->pid()); }));
    ASSERT_TRUE(second->alive());
    second->signal(SIGTERM);
    EXPECT_EQ(second->wait(), 0);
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
  EXPECT_EQ(first->wait(), 0);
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
    ASSERT_TRUE(wait_until([&] { return window_up() && catches_sigterm(app->pid()); }));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
    std::ifstream in(data_file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
    EXPECT_FALSE(rewritten(st_before, stat_of(data_file())));
  }
}

TEST_F(AppWindowTest, ScreenshotModeWritesTheDarkWindowWithTheDemoEntries) {
  fs::path png = fs::path(CALV_BUILD_DIR) / "app_window_screenshot.png";
  fs::remove(png);
  auto shot = start_app({"--screenshot", png.string()}, {{"ZV_SHOT_FRAMES", "10"}});
  EXPECT_EQ(shot->wait(), 0);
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
  ASSERT_TRUE(wait_until([&] { return x("wmctrl -m").find("Name:") != std::string::npos; }))
      << "openbox did not start";

  {
    auto app = start_app();
    ASSERT_TRUE(wait_until([&] { return window_up() && fs::exists(data_file()); }));
    ASSERT_TRUE(wait_until([&] { return managed(); })) << x("xprop -id " + main_id() + " WM_STATE");
    x("wmctrl -c Calvanesse");
    ASSERT_TRUE(wait_until([&] { return x("xprop -id " + main_id() + " WM_STATE").find("Iconic") != std::string::npos; }))
        << x("xprop -id " + main_id() + " WM_STATE");
    EXPECT_TRUE(app->alive());
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(), 0);
  }

  // The close behaviour set to quit: the window closes, on_exit runs and saves.
  {
    StoreOpen o = Store::open(data_file());
    auto* plain = std::get_if<load_outcome::Plain>(&o.outcome);
    ASSERT_NE(plain, nullptr);
    plain->data.settings.close_minimizes = false;
    ASSERT_TRUE(o.store.save(plain->data).has_value());
  }
  age(data_file());
  struct stat before = stat_of(data_file());
  auto app = start_app();
  ASSERT_TRUE(wait_until([&] { return window_up(); }));
  ASSERT_TRUE(wait_until([&] { return managed(); })) << x("xprop -id " + main_id() + " WM_STATE");
  x("wmctrl -c Calvanesse");
  EXPECT_EQ(app->wait(), 0);
  EXPECT_TRUE(rewritten(before, stat_of(data_file()))) << "the data file was not saved at exit";
  wm.signal(SIGTERM);
  wm.wait();
}

// A data set of `entries` connections with long notes: a save of it takes a while.
Data large_data(int entries) {
  Data d;
  for (int i = 1; i <= entries; ++i) {
    Entry e;
    e.id = static_cast<std::uint64_t>(i);
    e.kind = EntryKind::Ssh;
    e.name = "serveur-" + std::to_string(i);
    e.host = "10.1." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    e.port = 22;
    e.username = "admin";
    e.password = SecretString("mot-de-passe-" + std::to_string(i));
    e.notes = std::string(400, 'n');
    d.entries.push_back(std::move(e));
  }
  d.next_id = static_cast<std::uint64_t>(entries);
  return d;
}

TEST_F(AppWindowTest, SighupDuringASaveOfALargeFileExitsAfterACompleteSave) {
  fs::create_directories(data_file().parent_path());
  constexpr int kEntries = 25'000;
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(large_data(kEntries)).has_value());
  }
  auto app = start_app();
  ASSERT_TRUE(wait_until([&] { return window_up(); }));
  // Nothing changed, so nothing is saved until the end: once a frame is drawn (the data
  // loaded, any save at start done in that frame's tick), the file stays as it is.
  ASSERT_TRUE(wait_until([&] { return drawn(); })) << "the window never showed a frame";
  const struct stat before = stat_of(data_file());
  // The terminal goes away: SIGHUP, and SIGHUP again all through the save it starts, until
  // the new file is in place.
  const fs::path tmp = data_file().parent_path() / "donnees.tmp";
  int during_write = 0;
  app->signal(SIGHUP);
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (app->alive() && !rewritten(before, stat_of(data_file())) &&
         std::chrono::steady_clock::now() < deadline) {
    during_write += fs::exists(tmp);
    app->signal(SIGHUP);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(app->wait(), 0) << "SIGHUPs sent while the file was being written: " << during_write;
  EXPECT_TRUE(rewritten(before, stat_of(data_file()))) << "the data file was not saved at exit";
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
  StoreOpen again = Store::open(data_file());
  auto* plain = std::get_if<load_outcome::Plain>(&again.outcome);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->data.entries.size(), static_cast<std::size_t>(kEntries));
}

TEST_F(AppWindowTest, ReadOnlyConfigurationFolderRunsReadOnlyAndNeverWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr int kNobody = 65534;
  // The configuration folder belongs to root and is read-only for the user who runs the
  // window; its data file is readable, and "sauvegardes" is even writable by that user, so a
  // window that took itself for the writer would leave a copy there at its first save.
  fs::create_directories(data_file().parent_path() / "sauvegardes");
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(create_demo_data()).has_value());
  }
  ::chmod(data_file().c_str(), 0644);
  ASSERT_EQ(::chown((data_file().parent_path() / "sauvegardes").c_str(), kNobody, kNobody), 0);
  fs::permissions(dir, fs::perms(0755));
  for (const char* own : {"data", "home"}) {
    fs::create_directories(dir / own);
    ASSERT_EQ(::chown((dir / own).c_str(), kNobody, kNobody), 0);
  }
  // The program, where that user may run it.
  fs::path program = CALV_BUILD_DIR "/calvanesse";
  if (std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" + program.string() + "'").c_str()) != 0) {
    program = dir / "calvanesse";
    fs::copy_file(CALV_BUILD_DIR "/calvanesse", program);
    fs::permissions(program, fs::perms(0755));
  }
  std::set<std::string> before;
  for (const auto& e : fs::recursive_directory_iterator(dir / "config")) before.insert(e.path().string());
  std::string bytes;
  {
    std::ifstream in(data_file(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }

  auto app = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                               program.string()},
      env({{"HOME", (dir / "home").string()}}),
      std::vector<std::string>{"APPDATA", "WAYLAND_DISPLAY", "ZV_WAYLAND"});
  ASSERT_TRUE(wait_until([&] { return window_up(); })) << "the window did not open";
  // A window that took itself for the writer would save in the tick of its first frames.
  ASSERT_TRUE(wait_until([&] { return drawn(); })) << "the window never showed a frame";
  if (const char* shot = std::getenv("CALV_READONLY_SHOT")) x("xwd -root -silent > " + std::string(shot));
  EXPECT_TRUE(app->alive());
  app->signal(SIGTERM);
  EXPECT_EQ(app->wait(), 0);

  std::set<std::string> after;
  for (const auto& e : fs::recursive_directory_iterator(dir / "config")) after.insert(e.path().string());
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::is_empty(data_file().parent_path() / "sauvegardes"));
  std::ifstream in(data_file(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

}  // namespace
