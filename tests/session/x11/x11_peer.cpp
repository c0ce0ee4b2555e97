/*
 * Runs the outside processes and the second X client that the window helper tests measure against.
 * Peer keeps one xcb connection and ends each change with a round trip, so a test can rely on the
 * new state as soon as the call returns. Program and Probe each own a child process and end it in
 * their destructor. Probe reads the child's output through a buffer kept between rounds, and
 * expect_all_empty compares such a round with a fixed table of results.
 */
#include "x11_peer.hpp"

#include <signal.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <thread>

namespace calv::testing {

// A failed spawn isn't reported here: child_ keeps its default state and started() gives the
// answer.
Program::Program(std::vector<std::string> argv, const std::string& display,
                 std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  SpawnOptions o;
  o.argv = std::move(argv);
  o.in = Stdio::null();
  o.out = Stdio::null();
  o.err = Stdio::null();
  o.env = std::move(env);
  o.env.emplace_back("DISPLAY", display);
  if (auto c = spawn(o)) child_ = std::move(*c);
}

// SIGTERM gives the program 5 s to leave by itself; after that SIGKILL, which can't be ignored,
// makes the blocking wait() certain to return.
Program::~Program() {
  if (child_.pid() > 0) {
    child_.kill(SIGTERM);
    if (!ended_within(5s)) {
      child_.kill(SIGKILL);
      (void)child_.wait();
    }
  }
}

bool Program::ended_within(std::chrono::milliseconds limit) {
  return wait_until(
      [&] {
        // An error from try_wait or a child without a pid also counts as ended, since polling
        // longer could not change either.
        auto s = child_.try_wait();
        return !s || s->has_value() || child_.pid() <= 0;
      },
      limit);
}

// On failure root_ stays 0 and ok() is false. The connection object is kept even then, because xcb
// returns one that still has to be released with xcb_disconnect.
Peer::Peer(const std::string& display) {
  int screen = 0;
  c_ = xcb_connect(display.c_str(), &screen);
  if (xcb_connection_has_error(c_)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  // xcb_connect stored the screen number taken from the display name: ":5.1" gives 1, so the
  // iterator moves once and root_ is the second screen's root.
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
}

Peer::~Peer() {
  if (c_) xcb_disconnect(c_);
}

xcb_atom_t Peer::atom(const std::string& name) {
  // The 0 is only_if_exists: an unknown name is created, so XCB_ATOM_NONE here means that the
  // request failed.
  auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                  nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

xcb_window_t Peer::create(const PeerWindowSpec& s, std::optional<xcb_window_t> id) {
  xcb_window_t w = id ? *id : xcb_generate_id(c_);
  // The server reads the values in ascending order of their mask bits: back pixel first, then
  // override-redirect.
  const std::uint32_t values[] = {s.background, s.override_redirect ? 1u : 0u};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, s.parent ? s.parent : root_, s.x, s.y, s.width, s.height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  // Where the window manager should put it: our position, not one of its choosing.
  xcb_size_hints_t hints{};
  xcb_icccm_size_hints_set_position(&hints, 1, s.x, s.y);
  xcb_icccm_size_hints_set_size(&hints, 1, s.width, s.height);
  xcb_icccm_set_wm_normal_hints(c_, w, &hints);
  // All the properties go out before the map request, so a window manager finds them in place when
  // it is asked to show the window.
  if (s.net_wm_name)
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(s.net_wm_name->size()), s.net_wm_name->data());
  if (s.wm_name)
    xcb_icccm_set_wm_name(c_, w, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(s.wm_name->size()),
                          s.wm_name->data());
  if (s.wm_class) {
    // WM_CLASS is two strings, each closed by a NUL that counts in the length: "xterm" and "XTerm"
    // make 12 bytes. Appending '\0' as a char keeps it in the string.
    std::string v = s.wm_class->first + '\0' + s.wm_class->second + '\0';
    xcb_icccm_set_wm_class(c_, w, static_cast<std::uint32_t>(v.size()), v.data());
  }
  if (!s.pids.empty())
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(s.pids.size()), s.pids.data());
  if (s.map) xcb_map_window(c_, w);
  sync();
  return w;
}

void Peer::destroy(xcb_window_t w) {
  xcb_destroy_window(c_, w);
  sync();
}

void Peer::map(xcb_window_t w) {
  xcb_map_window(c_, w);
  sync();
}

void Peer::fill(xcb_window_t w, std::uint32_t pixel, std::int16_t x, std::int16_t y, std::uint16_t width,
                std::uint16_t height) {
  // The graphics context can be freed right after the drawing request because the server handles
  // one client's requests in order.
  xcb_gcontext_t gc = xcb_generate_id(c_);
  xcb_create_gc(c_, gc, w, XCB_GC_FOREGROUND, &pixel);
  xcb_rectangle_t r{x, y, width, height};
  xcb_poly_fill_rectangle(c_, w, gc, 1, &r);
  xcb_free_gc(c_, gc);
  sync();
}

// GetInputFocus is used only because it has a reply: waiting for it flushes the output buffer, and
// the reply comes after all earlier requests were processed.
void Peer::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

bool Peer::viewable(xcb_window_t w) {
  auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
  // Viewable needs every ancestor mapped too: a mapped window inside an unmapped parent gives
  // false.
  bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(r);
  return v;
}

xcb_window_t Peer::parent(xcb_window_t w) {
  auto* r = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
  xcb_window_t p = r ? r->parent : 0;
  std::free(r);
  return p;
}

std::optional<std::pair<int, int>> Peer::root_position(xcb_window_t w) {
  auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
  if (!r) return std::nullopt;
  std::pair<int, int> p{r->dst_x, r->dst_y};
  std::free(r);
  return p;
}

namespace {
std::vector<std::uint32_t> root_u32s(Peer& p, const char* name, xcb_atom_t type) {
  // The 4096 counts 32-bit units, so at most 16384 bytes are read.
  auto* r = xcb_get_property_reply(p.conn(), xcb_get_property(p.conn(), 0, p.root(), p.atom(name), type, 0, 4096),
                                   nullptr);
  std::vector<std::uint32_t> out;
  // A property that doesn't exist comes back with format 0, and one of another type with no value;
  // both give an empty list.
  if (r && r->format == 32) {
    auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    // The value length is in bytes: 12 bytes are three entries.
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}
}  // namespace

bool Peer::window_manager_running() { return !root_u32s(*this, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }

bool Peer::managed(xcb_window_t w) {
  auto list = root_u32s(*this, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
  return std::find(list.begin(), list.end(), w) != list.end();
}

// Empties the whole event queue, dropping events of other types as well. Counting two message
// types therefore can't be done with two calls in a row.
int Peer::client_messages(xcb_atom_t type) {
  int n = 0;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
    // The top bit marks events sent with SendEvent, so a sent ClientMessage arrives as 161 and is
    // 33 once masked.
    if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE &&
        reinterpret_cast<xcb_client_message_event_t*>(ev)->type == type)
      ++n;
    std::free(ev);
  }
  return n;
}

}  // namespace calv::testing

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <map>

namespace calv::testing {

Probe::Probe(std::vector<std::string> args, std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  SpawnOptions o;
  o.argv = {X11_PROBE_PATH};
  for (auto& a : args) o.argv.push_back(std::move(a));
  o.in = Stdio::pipe();
  o.out = Stdio::pipe();
  o.err = Stdio::null();
  o.env = std::move(env);
  if (auto c = spawn(o)) child_ = std::move(*c);
}

Probe::~Probe() {
  if (child_.pid() > 0) {
    // SIGKILL at once, as the probe may be stuck in a helper or still waiting for its input line.
    child_.kill(SIGKILL);
    (void)child_.wait();
  }
}

// Takes complete lines from buffer_ first and reads more only when none is left. Bytes after "end"
// stay in buffer_ for the next call; results of an unfinished round are dropped.
std::optional<Probe::Round> Probe::read_round(std::chrono::milliseconds limit) {
  if (child_.pid() <= 0) return std::nullopt;
  auto end = std::chrono::steady_clock::now() + limit;
  Round round;
  for (;;) {
    std::size_t nl;
    while ((nl = buffer_.find('\n')) != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      if (line == "end") return round;
      // Cutting at the first and last space lets a result contain spaces: "window_title 'Sonde
      // partagée' 42" gives 'Sonde partagée' and 42. Lines with fewer than two spaces are skipped.
      auto a = line.find(' '), b = line.rfind(' ');
      if (a == std::string::npos || a == b) continue;
      round.emplace_back(line.substr(0, a), Line{line.substr(a + 1, b - a - 1), std::stoll(line.substr(b + 1))});
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{child_.stdout_pipe().get(), POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

// The newline completes the getline that the probe blocks on between rounds.
void Probe::go_on() {
  const char nl = '\n';
  (void)!::write(child_.stdin_pipe().get(), &nl, 1);
}

}  // namespace calv::testing

namespace calv::testing {

namespace {

// What every helper gives without a connection.
const std::map<std::string, std::string>& empty_results() {
  // The keys must match the names passed to run() in the probe, and the values the words its
  // text() overloads print; a helper added there needs an entry here.
  static const std::map<std::string, std::string> m = {
      {"intern_atom", "none"},         {"windows_of_pid", "none"},  {"windows_of_pid_class", "none"},
      {"find_window", "none"},         {"window_title", "empty"},   {"utf8_property", "none"},
      {"property_u32s", "empty"},      {"is_viewable", "false"},    {"window_exists", "false"},
      {"window_size", "none"},         {"children", "empty"},       {"create_child_window", "none"},
      {"destroy_window", "done"},      {"embed_window", "done"},    {"place_window", "done"},
      {"resize_window", "done"},       {"unmap_to_root", "done"},   {"map_managed", "done"},
      {"set_focus", "done"},           {"close_window", "done"},    {"capture_window", "none"},
      {"pointer_over", "false"},       {"query_pointer", "none"},   {"focused_window", "0"},
      {"screen_saver_query", "none"},
  };
  return m;
}

}  // namespace

// The size check catches missing lines, which the loop over the received ones could not notice.
// Each helper may take up to 30 s.
void expect_all_empty(const Probe::Round& round, const std::string& what) {
  ASSERT_EQ(round.size(), empty_results().size()) << what;
  for (const auto& [name, line] : round) {
    auto it = empty_results().find(name);
    ASSERT_NE(it, empty_results().end()) << name;
    EXPECT_EQ(line.result, it->second) << what << ": " << name;
    // Only a hang: the benchmark measures what a helper costs without a server.
    EXPECT_LT(line.micros, 30'000'000) << what << ": " << name << " waited";
  }
}

}  // namespace calv::testing
