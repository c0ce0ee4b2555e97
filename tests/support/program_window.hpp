// The real program in a window of a private Xvfb, for tests that drive it from outside:
// its own HOME and configuration folder, started and stopped as a person's session would
// (SIGTERM runs its shut-down), its data file read and written between runs.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "store/store.hpp"
#include "support/screen_pixels.hpp"
#include "support/wait.hpp"
#include "support/x_ping.hpp"
#include "support/xvfb.hpp"
#include "support/screenshot.hpp"

namespace calv::testing {

inline bool have_program(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether the process has its SIGTERM handler installed (it saves before quitting).
inline bool catches_sigterm(pid_t pid) {
  std::string st = run_capture("grep SigCgt /proc/" + std::to_string(pid) + "/status 2>/dev/null");
  if (st.size() < 8) return false;
  return (std::stoull(st.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
}

// An entry whose session is a local shell on a pseudo-terminal.
inline Entry shell_entry(std::uint64_t id, const std::string& name) {
  Entry e;
  e.id = id;
  e.kind = EntryKind::Command;
  e.name = name;
  e.command = "/bin/sh";
  e.port = 0;
  return e;
}

struct ProgramWindow : ::testing::Test {
  std::unique_ptr<TestXvfb> xvfb;
  std::filesystem::path dir;
  pid_t pid = -1;

  // Skips without the X tools or a display; `name` tells the test's folder apart.
  void start_display(const std::string& name) {
    if (!have_program("xdotool") || !have_program("xwininfo")) GTEST_SKIP() << "xdotool or xwininfo missing";
    xvfb = std::make_unique<TestXvfb>();
    if (!xvfb->started()) GTEST_SKIP() << "Xvfb did not start";
    dir = std::filesystem::temp_directory_path() / ("calv_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "config" / "Calvanesse");
  }
  void TearDown() override {
    stop_app();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::filesystem::path data_file() const { return dir / "config" / "Calvanesse" / "donnees.json"; }
  std::string x(const std::string& cmd) { return run_capture("DISPLAY=" + xvfb->display() + " " + cmd + " 2>&1"); }

  // Starts the program and waits until its window is shown and it handles SIGTERM.
  void start_app() {
    pid = ::fork();
    if (pid == 0) {
      ::setenv("DISPLAY", xvfb->display().c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      ::setenv("HOME", dir.c_str(), 1);
      ::unsetenv("APPDATA");
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(CALV_BUILD_DIR "/calvanesse", "calvanesse", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(wait_for([&] {
                           const std::string id = calvanesse_window(xvfb->display());
                           return !id.empty() && x("xwininfo -id " + id).find("IsViewable") != std::string::npos;
                         },
                         "the program's window mapped"));
    ASSERT_TRUE(wait_for([&] { return catches_sigterm(pid); }, "the program's SIGTERM handler"));
  }
  // SIGTERM: the program ends through its shut-down. Its exit status, or -1.
  int stop_app() {
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int st = 0;
    bool done = wait_until([&] { return ::waitpid(pid, &st, WNOHANG) == pid; });
    if (!done) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
    }
    pid = -1;
    return done && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // The program's window: its id and where it lies on the screen.
  struct Window {
    std::string id;
    Rect r;
  };
  Window window() {
    Window w;
    w.id = calvanesse_window(xvfb->display());
    std::string g = x("xdotool getwindowgeometry " + w.id);
    if (std::size_t at = g.find("Position: "); at != std::string::npos)
      std::sscanf(g.c_str() + at, "Position: %d,%d", &w.r.x, &w.r.y);
    if (std::size_t at = g.find("Geometry: "); at != std::string::npos)
      std::sscanf(g.c_str() + at, "Geometry: %dx%d", &w.r.w, &w.r.h);
    return w;
  }
  // Gives the keyboard to `w` and waits until the X server says it has it: keys typed before
  // then would go to the window that had it, or nowhere.
  ::testing::AssertionResult keyboard_on(const Window& w) {
    if (wait_keyboard(xvfb->display(), w.id)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the keyboard never came to window " << w.id;
  }
  // Which program holds the keyboard: "calvanesse" for the program under test, else the name
  // of the process owning the focused window (its _NET_WM_PID); empty when none is known.
  std::string keyboard_owner() {
    const int owner = std::atoi(x("xdotool getwindowfocus -f getwindowpid").c_str());
    if (owner <= 0) return std::string();
    if (owner == pid) return std::string("calvanesse");
    std::string comm = run_capture("cat /proc/" + std::to_string(owner) + "/comm 2>/dev/null");
    return comm.substr(0, comm.find('\n'));
  }
  // Keys go to the window under the pointer (no window manager): the pointer rests in the
  // middle of the window, where the dialogs stand.
  Window focus_window() {
    Window w = window();
    EXPECT_TRUE(keyboard_on(w));
    x("xdotool mousemove --window " + w.id + " " + std::to_string(w.r.w / 2) + " " + std::to_string(w.r.h / 2));
    return w;
  }
  Screenshot grab() { return take_screenshot(xvfb->display()); }
  // Lets the program's loop come round `n` times (it reads everything sent to it so far and
  // draws what that changes); whether it answered each time.
  bool loop_round(int n = 1) {
    const std::string id = window().id;
    for (int i = 0; i < n; ++i)
      if (!ping_window(xvfb->display(), id)) return false;
    return true;
  }
  // Clicks `button` at (sx, sy) and waits until something at least `min_w` x `min_h` opens
  // inside `where`; its place, empty if nothing did. With `rest_first` the pointer rests
  // there first, so that only what the click opens differs (a sub-menu opens as the pointer
  // comes over its row: none for those).
  Rect open_by_click(int sx, int sy, const Rect& where, int min_w, int min_h, int button, bool rest_first) {
    const std::string at = std::to_string(sx) + " " + std::to_string(sy);
    if (rest_first) x("xdotool mousemove " + at);
    const Screenshot before = settled();
    x("xdotool mousemove " + at + " click " + std::to_string(button));
    Rect opened;
    // The popup itself: what changed next to the click (not a notice that went away meanwhile
    // elsewhere), then the long runs of its background (not a row beside it that changed too).
    auto popup_in = [&](const Screenshot& after) {
      Rect box = changed_near(before, after, where, sx, sy, 60);
      if (!box.empty()) box = runs_box(after, box, dominant(after, box), 60);
      return box;
    };
    auto big_enough = [&](const Rect& r) { return r.w >= min_w && r.h >= min_h; };
    wait_until([&] { return big_enough(opened = popup_in(grab())); }, std::chrono::seconds(30));
    // A screenshot taken while the program was still drawing the popup can hold only part of
    // it: measure again once the screen stands still.
    if (big_enough(opened)) opened = popup_in(settled());
    return big_enough(opened) ? opened : Rect{};
  }
  // The screen once the program has drawn everything sent to it so far: two screenshots the
  // same with several rounds of its loop between them (a key may wait a few frames for the
  // field that takes the keyboard).
  Screenshot settled() {
    Screenshot a, b;
    wait_until([&] {
      loop_round();
      a = grab();
      loop_round(4);
      b = grab();
      return a.width > 0 && a.rgba == b.rgba;
    });
    return b;
  }
  // A screenshot kept in the build folder as `png`.
  Screenshot shoot(const std::string& png) {
    Screenshot shot = grab();
    EXPECT_TRUE(write_png(shot, std::string(CALV_BUILD_DIR) + "/" + png)) << png;
    return shot;
  }

  // Screenshots until `shows(shot)` holds (what a click or a key makes the program draw);
  // the last one. A failure names `what` and keeps the screen as `png` in the build folder.
  template <typename F>
  Screenshot screen_until(F shows, const std::string& what, const std::string& png) {
    Screenshot shot;
    const bool seen = wait_until([&] {
      shot = grab();
      return shot.width > 0 && shows(shot);
    });
    if (!seen) {
      shoot(png);
      ADD_FAILURE() << "still waiting for " << what << " on screen (see " << png << ")";
    }
    return shot;
  }
  // The same, the screen that showed it kept as `png` in the build folder.
  template <typename F>
  Screenshot shoot_when(F shows, const std::string& what, const std::string& png) {
    Screenshot shot = screen_until(shows, what, png);
    EXPECT_TRUE(write_png(shot, std::string(CALV_BUILD_DIR) + "/" + png)) << png;
    return shot;
  }
  // Whether the data file, as the program last saved it, holds a log line `text` (the program
  // saves within a frame of any change).
  bool logged(const std::string& text) {
    for (const LogLine& l : read_data().log)
      if (l.text == text) return true;
    return false;
  }
  // The lines of the data file's log, one a line (for a failure's message).
  std::string log_text() {
    std::string all;
    for (const LogLine& l : read_data().log) all += l.text + "\n";
    return all;
  }

  // A folder the test server's user may write into (where a remote shell leaves its proof).
  std::filesystem::path folder_for_remote_user() {
    namespace fs = std::filesystem;
    const fs::path out = dir / "distant";
    fs::create_directories(out);
    fs::permissions(out, fs::perms::all);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return out;
  }
  // Types into the window, until the remote shell under the pointer has run it, a line that
  // writes its ssh connection's addresses into `file`. What the file holds then; empty when
  // the shell never ran it, the screen kept as `failed_png` in the build folder.
  std::string typed_ssh_connection(const std::filesystem::path& file, const std::string& failed_png) {
    using namespace std::chrono_literals;
    const std::string line = "echo $SSH_CONNECTION > " + file.string();
    auto written = [&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 0; };
    // Keys typed while the session still connects may be dropped: the line is typed again
    // when the shell has not run it a while after, until the hang limit.
    const bool ran = wait_until(
        [&] {
          if (written()) return true;
          // xdotool's type takes every word after it as text: the key is a command of its own.
          x("xdotool type --delay 20 '" + line + "'");
          x("xdotool key Return");
          return wait_until(written, 10s);
        },
        2 * kHangLimit);
    if (!ran) {
      shoot(failed_png);
      return {};
    }
    return run_capture("cat " + file.string());
  }

  Data read_data() {
    StoreOpen o = Store::open(data_file());
    auto* plain = std::get_if<load_outcome::Plain>(&o.outcome);
    return plain ? std::move(plain->data) : Data{};
  }
  bool data_file_encrypted() const {
    return std::holds_alternative<load_outcome::Encrypted>(Store::open(data_file()).outcome);
  }
  void write_data(const Data& d) {
    StoreOpen o = Store::open(data_file());
    auto saved = o.store.save(d);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }
};

}  // namespace calv::testing
