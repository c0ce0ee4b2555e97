// Test side of the window helper tests: a second X client ("the peer") that creates and
// decorates the windows the helpers must find, and small waiting tools.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/spawn.hpp"
#include "support/wait.hpp"

namespace calv::testing {

using namespace std::chrono_literals;

// A program started on a display, with its streams discarded; ended (SIGTERM, then waited
// for) when the object goes.
class Program {
 public:
  Program(std::vector<std::string> argv, const std::string& display,
          std::vector<std::pair<std::string, std::optional<std::string>>> env = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  bool started() const { return child_.pid() > 0; }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_.pid()); }
  // Whether it ended within `limit` (collecting it).
  bool ended_within(std::chrono::milliseconds limit);

 private:
  Child child_;
};

// Properties a peer window carries.
struct PeerWindowSpec {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 100, height = 80;
  std::uint32_t background = 0;   // pixel value (0xRRGGBB on a 24-bit screen)
  xcb_window_t parent = 0;        // 0: the root
  bool override_redirect = false; // keeps a window manager's hands off
  std::optional<std::string> net_wm_name{};  // _NET_WM_NAME (UTF8_STRING)
  std::optional<std::string> wm_name{};    // WM_NAME (STRING)
  std::optional<std::pair<std::string, std::string>> wm_class{};
  std::vector<std::uint32_t> pids{};  // _NET_WM_PID values when not empty
  bool map = true;
};

class Peer {
 public:
  explicit Peer(const std::string& display);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ok() const { return c_ && !xcb_connection_has_error(c_); }
  xcb_connection_t* conn() const { return c_; }
  xcb_window_t root() const { return root_; }

  // Creates the window (with `id` when given: one of this client's ids, free again).
  xcb_window_t create(const PeerWindowSpec& spec, std::optional<xcb_window_t> id = std::nullopt);
  void destroy(xcb_window_t w);
  void map(xcb_window_t w);
  void fill(xcb_window_t w, std::uint32_t pixel, std::int16_t x, std::int16_t y, std::uint16_t width,
            std::uint16_t height);
  // One round trip: every request sent so far has been handled by the server.
  void sync();

  bool viewable(xcb_window_t w);
  bool wait_viewable(xcb_window_t w) { return wait_until([&] { return viewable(w); }); }
  // The parent window, 0 when the window does not exist.
  xcb_window_t parent(xcb_window_t w);
  // The window's top-left corner in root coordinates.
  std::optional<std::pair<int, int>> root_position(xcb_window_t w);
  // A window manager announced itself on the root (_NET_SUPPORTING_WM_CHECK).
  bool window_manager_running();
  // The window listed in the window manager's _NET_CLIENT_LIST.
  bool managed(xcb_window_t w);
  xcb_atom_t atom(const std::string& name);
  // ClientMessage events of that type received for our windows since the last call.
  int client_messages(xcb_atom_t type);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
};

}  // namespace calv::testing

namespace calv::testing {

// The probe program (x11_probe.cpp) run with changes to our environment: its rounds of
// helper results, "<helper> -> result and microseconds".
class Probe {
 public:
  struct Line {
    std::string result;
    long long micros = 0;
  };
  using Round = std::vector<std::pair<std::string, Line>>;

  Probe(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>> env);
  ~Probe();
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  // The next round; nullopt when the probe does not finish one within `limit` (a hang) or
  // ends early.
  std::optional<Round> read_round(std::chrono::milliseconds limit = 30s);
  // Lets a probe started with --again go on to its second round.
  void go_on();

 private:
  Child child_;
  std::string buffer_;
};

// Checks that a probe round gave every helper's empty result, none waiting 2 s or more.
void expect_all_empty(const Probe::Round& round, const std::string& what);

}  // namespace calv::testing
