// Helpers for the tests against real VNC servers on 127.0.0.1: a private folder, a server
// process stopped with the test, readiness by connecting, the X server's own picture through
// xwd, and a worker followed until its frame matches that picture.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/spawn.hpp"
#include "session/vnc/vnc_worker.hpp"
#include "session/telnet/telnet_util.hpp"  // free_port
#include "support/xvfb.hpp"

namespace calv::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/calv_vnc_XXXXXX";
    if (::mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) (void)std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A server program, its output in a log file; stopped (and collected) with the object.
class ServerProcess {
 public:
  ServerProcess(std::vector<std::string> argv, const std::string& log, std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    UniqueFd out(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    SpawnOptions o;
    o.argv = std::move(argv);
    o.in = Stdio::null();
    o.out = Stdio::from_fd(out.get());
    o.err = Stdio::from_fd(out.get());
    o.env = std::move(env);
    o.new_session = true;
    if (auto c = spawn(o)) child_ = std::move(*c);
  }
  // Asks the server to stop, and stops it for good when it lingers.
  ~ServerProcess() {
    if (child_.pid() <= 0) return;
    child_.kill(SIGTERM, true);
    for (int i = 0; i < 200 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (child_.pid() > 0) {
      child_.kill(SIGKILL, true);
      (void)child_.wait();
    }
  }
  bool running() {
    auto s = child_.try_wait();
    return child_.pid() > 0 && s && !s->has_value();
  }

 private:
  Child child_;
};

// Waits until the server accepts on `port` (or ends, or 20 s pass).
inline bool wait_listening(ServerProcess& server, std::uint16_t port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (port_accepts(port)) return true;
    if (!server.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The root window of an X display as RGBA bytes (alpha 255), read from xwd's output.
struct XPicture {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

inline std::optional<XPicture> xwd_root(const std::string& display) {
  std::string data = calv::testing::run_capture("xwd -root -silent -display " + display + " 2>/dev/null");
  auto u32 = [&](std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + at;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  };
  if (data.size() < 100) return std::nullopt;
  const std::uint32_t header_size = u32(0), format = u32(8), width = u32(16), height = u32(20), byte_order = u32(28),
                      bpp = u32(44), bytes_per_line = u32(48), red_mask = u32(56), green_mask = u32(60),
                      blue_mask = u32(64), ncolors = u32(76);
  if (format != 2 || bpp != 32) return std::nullopt;  // ZPixmap, 32 bits per pixel
  const std::size_t image = std::size_t{header_size} + std::size_t{ncolors} * 12;
  if (data.size() < image + std::size_t{bytes_per_line} * height) return std::nullopt;
  auto channel = [](std::uint32_t v, std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<std::uint8_t>((v >> shift) & mask);
  };
  XPicture pic{width, height, {}};
  pic.rgba.reserve(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + image + std::size_t{y} * bytes_per_line + x * 4;
      std::uint32_t v = byte_order == 0 ? (std::uint32_t{p[3]} << 24) | (p[2] << 16) | (p[1] << 8) | p[0]
                                        : (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      pic.rgba.insert(pic.rgba.end(), {channel(v, red_mask), channel(v, green_mask), channel(v, blue_mask), 255});
    }
  return pic;
}

// Draws a known picture on the display: a solid background, then a 16 x 16 two-colour
// pattern tiled over the root window.
inline bool draw_pattern(const std::string& dir, const std::string& display, const char* fg, const char* bg) {
  std::ofstream xbm(dir + "/motif.xbm");
  xbm << "#define motif_width 16\n#define motif_height 16\nstatic unsigned char motif_bits[] = {\n"
         "0x01,0x80,0x03,0xc0,0x07,0xe0,0x0f,0xf0,0x1f,0xf8,0x3f,0xfc,0x7f,0xfe,0xff,0xff,\n"
         "0x00,0x00,0x55,0x55,0xaa,0xaa,0x0f,0x0f,0xf0,0xf0,0x33,0x33,0xcc,0xcc,0x81,0x18};\n";
  xbm.close();
  std::string env = "DISPLAY=" + display + " ";
  return std::system((env + "xsetroot -solid '#2a5d8f' && " + env + "xsetroot -bitmap " + dir + "/motif.xbm -fg '" + fg +
                      "' -bg '" + bg + "'")
                         .c_str()) == 0;
}

// The worker's events so far, drained; the last status kind seen.
struct Followed {
  std::optional<std::string> connected;  // desktop name
  std::optional<std::string> ended;
};

inline void drain(VncWorkerHandles& h, Followed& f) {
  while (auto e = h.events.try_recv()) {
    if (e->kind == VncEvent::Kind::Connected) f.connected = e->text;
    if (e->kind == VncEvent::Kind::Ended) f.ended = e->text;
  }
}

// Follows the worker until Connected or Ended (or the time-out).
inline Followed wait_connected(VncWorkerHandles& h, std::chrono::seconds timeout = std::chrono::seconds(30)) {
  Followed f;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!f.connected && !f.ended && std::chrono::steady_clock::now() < deadline) {
    if (auto e = h.events.recv_timeout(std::chrono::milliseconds(100))) {
      if (e->kind == VncEvent::Kind::Connected) f.connected = e->text;
      if (e->kind == VncEvent::Kind::Ended) f.ended = e->text;
    }
  }
  return f;
}

// Waits until the published frame equals the picture (size and every pixel); returns the
// number of differing pixels at the end (0 when equal), or -1 when the size never matched.
inline long wait_frame_equals(VncWorkerHandles& h, const XPicture& want,
                              std::chrono::seconds timeout = std::chrono::seconds(30)) {
  long diff = -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(h.shared->mu);
      if (h.shared->width == want.width && h.shared->height == want.height && h.shared->pixels.size() == want.rgba.size()) {
        diff = 0;
        for (std::size_t i = 0; i < want.rgba.size(); i += 4)
          diff += std::memcmp(&h.shared->pixels[i], &want.rgba[i], 4) != 0;
      }
    }
    if (diff == 0 || std::chrono::steady_clock::now() >= deadline) return diff;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Xtigervnc (TigerVNC's X server) on 127.0.0.1 on a free port, its display number read back,
// with the security types given and, for VncAuth, the password kPassword.
inline const char* kPassword = "secret12";

class TigerVnc {
 public:
  TigerVnc(const TempDir& dir, const std::string& security, const std::string& desktop,
           const std::string& geometry = "640x480") {
    if (security.find("VncAuth") != std::string::npos) {
      std::string cmd = "printf '%s' '" + std::string(kPassword) + "' | vncpasswd -f > " + dir.path() + "/passwd";
      if (std::system(cmd.c_str()) != 0) return;
    }
    auto pipe = make_pipe();
    if (!pipe) return;
    port_ = free_port();
    std::vector<std::string> argv = {"Xtigervnc", "-displayfd", "3", "-geometry", geometry, "-depth", "24",
                                     "-rfbport", std::to_string(port_), "-interface", "127.0.0.1", "-nolisten", "tcp",
                                     "-SecurityTypes", security, "-desktop", desktop};
    if (security.find("VncAuth") != std::string::npos) argv.insert(argv.end(), {"-PasswordFile", dir.path() + "/passwd"});
    SpawnOptions o;
    UniqueFd log(::open((dir.path() + "/Xtigervnc.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    o.argv = argv;
    o.in = Stdio::null();
    o.out = Stdio::from_fd(log.get());
    o.err = Stdio::from_fd(log.get());
    o.keep_fds = {{pipe->write.get(), 3}};
    o.new_session = true;
    auto child = spawn(o);
    if (!child) return;
    child_ = std::move(*child);
    pipe->write.reset();
    // The display number arrives once the server is ready; the VNC listener opened before it.
    std::string number;
    pollfd p{pipe->read.get(), POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0) {
      char c;
      if (::read(pipe->read.get(), &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    if (number.empty()) return;
    display_ = ":" + number;
    for (int i = 0; i < 500 && !ready_; ++i) {
      ready_ = port_accepts(port_);
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~TigerVnc() {
    if (child_.pid() > 0) {
      child_.kill(SIGTERM, true);
      (void)child_.wait();
    }
  }
  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }
  std::uint16_t port() const { return port_; }

 private:
  Child child_;
  std::uint16_t port_ = 0;
  std::string display_;
  bool ready_ = false;
};

}  // namespace calv::test
