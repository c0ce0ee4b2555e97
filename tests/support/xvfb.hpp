// A private X server for window tests and benchmarks: Xvfb on a display number it picks
// itself (-displayfd), no TCP, with GLX; stopped when the object goes away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "support/wait.hpp"

namespace calv::testing {

class TestXvfb {
 public:
  // `extra`: one more server option and its value (e.g. "-extension", "MIT-SHM" to turn an
  // extension off), or none.
  explicit TestXvfb(const std::string& screen = "1920x1080x24", std::pair<std::string, std::string> extra = {}) {
    const char* path = "/usr/bin/Xvfb";
    if (::access(path, X_OK) != 0) return;
    present_ = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // The write end must survive exec: Xvfb prints its display number there.
      int out = ::dup(fds[1]);
      std::string fd = std::to_string(out);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      // -noreset: without it the server resets whenever its last client leaves (a program
      // stopped, an xdotool run ended), and a client connecting meanwhile is refused.
      // -r: no auto-repeat. xdotool presses and releases each key as a person would; on a
      // loaded machine it may wait longer than the repeat delay (660 ms) between the two,
      // and the server would then repeat the key ("echo" typed as "eecho").
      if (extra.first.empty()) {
        ::execl(path, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                "+extension", "GLX", "-noreset", "-r", static_cast<char*>(nullptr));
      } else {
        ::execl(path, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                "+extension", "GLX", "-noreset", "-r", extra.first.c_str(), extra.second.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  TestXvfb(const TestXvfb&) = delete;
  TestXvfb& operator=(const TestXvfb&) = delete;
  ~TestXvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Xvfb is installed.
  bool present() const { return present_; }
  // Xvfb answered with its display.
  bool started() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  // The server's process, -1 when it was not started.
  pid_t pid() const { return pid_; }

 private:
  bool present_ = false;
  pid_t pid_ = -1;
  std::string display_;
};

// Standard output of a shell command line (test tools such as xwininfo and xprop).
inline std::string run_capture(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The windows named "Calvanesse": the program's main window and its tray icon, which bears
// the same name and carries _XEMBED_INFO. With `tray_icon` the icon, else the main window;
// empty while there is none.
inline std::string calvanesse_window(const std::string& display, bool tray_icon = false) {
  const std::string ids = run_capture("DISPLAY=" + display + " xdotool search --name '^Calvanesse$' 2>/dev/null");
  std::size_t start = 0;
  while (start < ids.size()) {
    std::size_t end = ids.find('\n', start);
    if (end == std::string::npos) end = ids.size();
    const std::string id = ids.substr(start, end - start);
    start = end + 1;
    if (id.empty()) continue;
    const bool embeds = run_capture("DISPLAY=" + display + " xprop -id " + id + " _XEMBED_INFO 2>&1")
                            .find("not found") == std::string::npos;
    if (embeds == tray_icon) return id;
  }
  return {};
}

// xdotool on `display`: its standard output's first line (a window id, a yes or no).
inline std::string xdotool_line(const std::string& display, const std::string& args) {
  std::string out = run_capture("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null");
  return out.substr(0, out.find('\n'));
}

// Waits until a window titled `title` (a regular expression, as xdotool takes it) is mapped;
// its id, or empty when none came before the hang limit.
inline std::string wait_window_shown(const std::string& display, const std::string& title,
                                     std::chrono::milliseconds limit = kHangLimit) {
  std::string id;
  wait_until([&] { return !(id = xdotool_line(display, "search --onlyvisible --name '" + title + "'")).empty(); },
             limit);
  return id;
}

// Gives the keyboard to window `id` and waits until the X server says it has it: keys typed
// before then go to the window that had it, or nowhere.
inline bool wait_keyboard(const std::string& display, const std::string& id,
                          std::chrono::milliseconds limit = kHangLimit) {
  return wait_until(
      [&] {
        if (xdotool_line(display, "getwindowfocus") == id) return true;
        xdotool_line(display, "windowfocus " + id);
        return xdotool_line(display, "getwindowfocus") == id;
      },
      limit);
}

}  // namespace calv::testing
