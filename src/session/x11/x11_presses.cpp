// Raw button presses through XInput 2, and the watch that turns them into presses over the
// windows of ours.
#include <errno.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <thread>

#include "session/x11/x11_internal.hpp"
#include "session/x11/x11_press_watch.hpp"

namespace calv {

bool X11Display::select_raw_presses() {
  if (!conn_) return false;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_input_id);
  if (!ext || !ext->present) return false;
  // Since 2.1 raw events come whatever grab is active (a menu of another program, a drag).
  XReply<xcb_input_xi_query_version_reply_t> v(
      xcb_input_xi_query_version_reply(conn_, xcb_input_xi_query_version(conn_, 2, 2), nullptr));
  if (!v || v->major_version < 2 || (v->major_version == 2 && v->minor_version < 1)) return false;
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  XReply<xcb_generic_error_t> error(
      xcb_request_check(conn_, xcb_input_xi_select_events_checked(conn_, root_, 1, &mask.head)));
  if (error) return false;
  xinput_opcode_ = ext->major_opcode;
  return true;
}

bool X11Display::wait_raw_press(int stop_fd) {
  if (!conn_ || xinput_opcode_ == 0) return false;
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
      XReply<xcb_generic_event_t> owned(event);
      if ((event->response_type & 0x7F) != XCB_GE_GENERIC) continue;
      const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
      if (ge->extension != xinput_opcode_ || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS) continue;
      // Buttons 4 to 7 are the wheel's turns, 8 and 9 a browser's back and forward.
      const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
      if (raw->detail >= 1 && raw->detail <= 3) return true;
    }
    if (xcb_connection_has_error(conn_)) return false;
    pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (fds[1].revents != 0) return false;
  }
}

std::unique_ptr<X11PressWatch> X11PressWatch::start(XWindow window, OnPress on_press,
                                                   std::optional<std::string> display_name) {
  std::shared_ptr<X11Display> display = X11Display::open(std::move(display_name));
  if (!display->present() || !display->select_raw_presses()) return nullptr;
  Result<Pipe> stop = make_pipe();
  if (!stop) return nullptr;
  std::unique_ptr<X11PressWatch> watch(new X11PressWatch);
  watch->stop_ = std::move(stop->write);
  watch->thread_ = std::thread([display, window, watched = watch->watched_, on_press = std::move(on_press),
                                stop_read = std::move(stop->read)] {
    X11Display& x = *display;
    while (x.wait_raw_press(stop_read.get())) {
      std::vector<XWindow> windows{window};
      {
        std::lock_guard lock(watched->mu);
        windows.insert(windows.end(), watched->others.begin(), watched->others.end());
      }
      // Over one of our windows, where no other program's window covers it.
      for (XWindow w : windows) {
        if (!x.pointer_over(w)) continue;
        const std::optional<XPointer> at = x.query_pointer(w);
        const std::optional<XWindowSize> size = x.window_size(w);
        if (!at || !size || at->x < 0 || at->y < 0 || static_cast<std::uint32_t>(at->x) >= size->width ||
            static_cast<std::uint32_t>(at->y) >= size->height)
          continue;
        on_press(XPress{at->x, at->y, x.focused_window(), w});
        break;
      }
    }
  });
  return watch;
}

void X11PressWatch::watch_also(std::vector<XWindow> others) {
  std::lock_guard lock(watched_->mu);
  watched_->others = std::move(others);
}

X11PressWatch::~X11PressWatch() {
  const char byte = 0;
  // The thread stops on the pipe turning readable: a byte written, or this end closed.
  (void)!::write(stop_.get(), &byte, 1);
  stop_.reset();
  if (thread_.joinable()) thread_.join();
}

}  // namespace calv
