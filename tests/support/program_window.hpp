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
#include "support/xvfb.hpp"
#include "support/xwd_png.hpp"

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

struct ProgramWindow : ::testing::Test {
  std::unique_ptr<TestXvfb> xvfb;
  std::filesystem::path dir;
  pid_t pid = -1;

  // Skips without the X tools or a display; `name` tells the test's folder apart.
  void start_display(const std::string& name) {
    if (!have_program("xdotool") || !have_program("xwininfo") || !have_program("xwd"))
      GTEST_SKIP() << "xdotool, xwininfo or xwd missing";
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
    using namespace std::chrono_literals;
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
    ASSERT_TRUE(wait_until([&] { return x("xwininfo -name Calvanesse").find("Width:") != std::string::npos; }, 120s));
    ASSERT_TRUE(wait_until([&] { return catches_sigterm(pid); }, 120s));
  }
  // SIGTERM: the program ends through its shut-down. Its exit status, or -1.
  int stop_app() {
    using namespace std::chrono_literals;
    if (pid <= 0) return -1;
    ::kill(pid, SIGTERM);
    int st = 0;
    bool done = wait_until([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, 30s);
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
    std::string ids = x("xdotool search --name '^Calvanesse$'");
    w.id = ids.substr(0, ids.find('\n'));
    std::string g = x("xdotool getwindowgeometry " + w.id);
    if (std::size_t at = g.find("Position: "); at != std::string::npos)
      std::sscanf(g.c_str() + at, "Position: %d,%d", &w.r.x, &w.r.y);
    if (std::size_t at = g.find("Geometry: "); at != std::string::npos)
      std::sscanf(g.c_str() + at, "Geometry: %dx%d", &w.r.w, &w.r.h);
    return w;
  }
  // Keys go to the window under the pointer (no window manager): the pointer rests in the
  // middle of the window, where the dialogs stand.
  Window focus_window() {
    Window w = window();
    x("xdotool windowfocus --sync " + w.id);
    x("xdotool mousemove --window " + w.id + " " + std::to_string(w.r.w / 2) + " " + std::to_string(w.r.h / 2));
    return w;
  }
  Screenshot grab() { return take_screenshot(xvfb->display(), (dir / "ecran.xwd").string()); }
  // A screenshot kept in the build folder as `png`.
  Screenshot shoot(const std::string& png) {
    Screenshot shot = grab();
    EXPECT_TRUE(write_png(shot, std::string(CALV_BUILD_DIR) + "/" + png)) << png;
    return shot;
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
    const bool ran = wait_until(
        [&] {
          if (written()) return true;
          // xdotool's type takes every word after it as text: the key is a command of its own.
          x("xdotool type --delay 20 '" + line + "'");
          x("xdotool key Return sleep 2");
          return written();
        },
        60s);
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
  void write_data(const Data& d) {
    StoreOpen o = Store::open(data_file());
    auto saved = o.store.save(d);
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }
};

}  // namespace calv::testing
