// Calls every window helper on the process-wide connection and prints, one line each,
// "<helper> <result> <microseconds>". Arguments: a window id (hex) and a title prefix to use.
// With --again, it then waits for a line on standard input and does it all a second time
// (the test stops the X server in between). Each round ends with "end".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/signals.hpp"
#include "session/x11/x11_window.hpp"

using namespace calv;

namespace {

// These overloads turn each helper's return type into the words the tests compare. "none" stands
// for an absent optional, "empty" for a string or list that is there but holds nothing.
std::string text(const std::optional<XWindow>& w) { return w ? std::to_string(*w) : "none"; }
std::string text(bool b) { return b ? "true" : "false"; }
// The quotes keep a real title apart from the markers: a window titled none prints as 'none'.
std::string text(const std::string& s) { return s.empty() ? "empty" : "'" + s + "'"; }
std::string text(const std::optional<std::string>& s) { return s ? text(*s) : "none"; }
// Only the number of entries is printed, not their values.
std::string text(const std::vector<std::uint32_t>& v) { return v.empty() ? "empty" : std::to_string(v.size()); }
std::string text(const std::optional<XWindowSize>& s) {
  return s ? std::to_string(s->width) + "x" + std::to_string(s->height) : "none";
}
std::string text(const std::optional<RgbaImage>& i) {
  return i ? std::to_string(i->width) + "x" + std::to_string(i->height) : "none";
}
std::string text(const std::optional<XPointer>& p) {
  return p ? std::to_string(p->x) + "," + std::to_string(p->y) : "none";
}
std::string text(std::uint32_t v) { return std::to_string(v); }

template <typename F>
void run(const char* name, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  std::string result;
  // A void call can't be passed to text(), so the branch is chosen at compile time and such
  // helpers report "done", which tells only that they returned.
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    result = "done";
  } else {
    result = text(f());
  }
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s %s %lld\n", name, result.c_str(), static_cast<long long>(us));
  // Standard output is a pipe under the tests and would otherwise be held back in a block buffer.
  std::fflush(stdout);
}

// The order matters where one call affects the next: reads of w come first. The calls that
// destroy, place, resize, unmap or close get window 0, so w still stands for capture_window, where
// the test expects 120x80.
void round(XWindow w, const std::string& prefix) {
  const std::uint32_t pids[] = {1, 2, 3};
  run("intern_atom", [] { return x11_intern_atom("WM_NAME"); });
  run("windows_of_pid", [&] { return x11_windows_of_pid(pids); });
  run("windows_of_pid_class", [&] { return x11_windows_of_pid(pids, "xterm"); });
  run("find_window", [&] { return x11_find_window(prefix, ""); });
  run("window_title", [&] { return x11_window_title(w); });
  // 39 is the number the shared connection test expects for the WM_NAME atom.
  run("utf8_property", [&] { return x11_utf8_property(w, 39, 31); });
  run("property_u32s", [&] { return x11_property_u32s(w, "_NET_WM_PID", 6); });
  run("is_viewable", [&] { return x11_is_viewable(w); });
  run("window_exists", [&] { return x11_window_exists(w); });
  run("window_size", [&] { return x11_window_size(w); });
  run("children", [&] { return x11_children(w); });
  run("create_child_window", [&] { return x11_create_child_window(w); });
  run("destroy_window", [&] { x11_destroy_window(0); });
  run("embed_window", [&] { x11_embed_window(0, w); });
  run("place_window", [&] { x11_place_window(0, 1, 2, 3, 4, true); });
  run("resize_window", [&] { x11_resize_window(0, 3, 4); });
  run("unmap_to_root", [&] { x11_unmap_to_root(0); });
  run("map_managed", [&] { x11_map_managed(0); });
  run("set_focus", [&] { x11_set_focus(w); });
  run("close_window", [&] { x11_close_window(0); });
  run("capture_window", [&] { return x11_capture_window(w); });
  run("pointer_over", [&] { return x11_pointer_over(w); });
  run("query_pointer", [&] { return x11_query_pointer(w); });
  run("focused_window", [] { return x11_focused_window(); });
  run("screen_saver_query", [] { return x11_screen_saver_query(); });
  std::printf("end\n");
  // Without this flush the reader could miss "end" while this process blocks on input, and both
  // sides would wait.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the rounds: writing to a server that has gone raises SIGPIPE, which ends a
  // process by default.
  ignore_sigpipe();
  // The id is read as hexadecimal, while results print in decimal: "200001" becomes 2097153. Text
  // that isn't a number makes stoul throw.
  XWindow w = argc > 1 ? static_cast<XWindow>(std::stoul(argv[1], nullptr, 16)) : 0;
  std::string prefix = argc > 2 ? argv[2] : "";
  round(w, prefix);
  if (argc > 3 && std::string(argv[3]) == "--again") {
    std::string line;
    // End of input also ends this wait. The second round runs in the same process, so it meets the
    // connection left by the first.
    std::getline(std::cin, line);
    round(w, prefix);
  }
  return 0;
}
