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

namespace calv::testing {

class TestXvfb {
 public:
  explicit TestXvfb(const std::string& screen = "1920x1080x24") {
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
      ::execl(path, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
              "+extension", "GLX", "-noreset", static_cast<char*>(nullptr));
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

 private:
  bool present_ = false;
  pid_t pid_ = -1;
  std::string display_;
};

// Polls `f` until it holds (what an X server or a program shows takes its own time); the
// limit only catches hangs.
template <typename F>
bool wait_until(F f, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return f();
}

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

}  // namespace calv::testing
