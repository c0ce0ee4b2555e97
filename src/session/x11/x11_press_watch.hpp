// Mouse presses over the windows of ours as the X server sees them, whichever client's window
// takes them. A press on an outside program's window placed inside ours (FreeRDP's, an
// embedded browser's) goes to that program alone, since one client at most may select button
// presses on a window; XInput 2's raw presses, selected on the root window, reach every client
// that asks, so the watch hears of each press and then asks the server where the pointer lies.
//
// The watch runs on an X connection and a thread of its own: none of its round trips is ever
// made on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

// A press of button 1, 2 or 3 inside a watched window.
struct XPress {
  std::int32_t x = 0;  // the pointer, in pixels of the watched window
  std::int32_t y = 0;
  XWindow focus = 0;   // the window holding the keyboard focus just after (0 none, 1 pointer root)
  XWindow window = 0;  // the watched window it landed in
  friend bool operator==(const XPress&, const XPress&) = default;
};

class X11PressWatch {
 public:
  using OnPress = std::function<void(const XPress&)>;

  // Watches the presses that land inside `window` where no other top-level window covers it,
  // calling `on_press` on the watch's thread for each, in order. Absent when the display
  // (DISPLAY's when `display_name` is nullopt) cannot be reached or lacks XInput 2.1.
  static std::unique_ptr<X11PressWatch> start(XWindow window, OnPress on_press,
                                              std::optional<std::string> display_name = std::nullopt);
  // Watches `others` as well as the first window (the separate windows of sessions); replaces
  // the previous list.
  void watch_also(std::vector<XWindow> others);
  // Stops the thread, waiting for a call of `on_press` under way, and closes the connection.
  ~X11PressWatch();
  X11PressWatch(const X11PressWatch&) = delete;
  X11PressWatch& operator=(const X11PressWatch&) = delete;

 private:
  X11PressWatch() = default;
  struct Watched {
    std::mutex mu;
    std::vector<XWindow> others;
  };
  std::shared_ptr<Watched> watched_ = std::make_shared<Watched>();
  UniqueFd stop_;  // the write end of the pipe the thread watches besides the connection
  std::thread thread_;
};

}  // namespace calv
