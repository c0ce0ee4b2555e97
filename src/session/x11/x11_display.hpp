// One X connection with the window helpers as methods. The program uses the process-wide
// instance (X11Display::shared(), behind the free functions of x11_window.hpp); tests and
// benchmarks open their own on a private server. Each method behaves as the free function of
// the same name with the "x11_" prefix, documented in x11_window.hpp: on an absent
// connection it does nothing and returns the empty result.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/rgba_image.hpp"
#include "session/x11/x11_window.hpp"

struct xcb_connection_t;

namespace calv {

class X11Display : public std::enable_shared_from_this<X11Display> {
 public:
  // The process-wide connection on DISPLAY, opened by the first caller (others wait for
  // that one opening) and never closed. Absent when the display cannot be reached.
  static X11Display& shared();

  // A connection of one's own on `display_name` (DISPLAY's value when nullopt); the result
  // is absent (present() false) when it cannot be opened. Closed with its last owner: the
  // caller's handle and any frame-drawn pump still running on it.
  static std::shared_ptr<X11Display> open(std::optional<std::string> display_name = std::nullopt);

  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  bool present() const noexcept { return conn_ != nullptr; }
  XWindow root() const noexcept { return root_; }

  std::optional<XWindow> windows_of_pid(std::span<const std::uint32_t> pids,
                                        std::optional<std::string_view> window_class = std::nullopt);
  std::optional<XWindow> find_window(std::string_view prefix, std::string_view suffix);
  std::string window_title(XWindow window);
  std::optional<std::string> utf8_property(XWindow window, XAtom property, XAtom type);
  std::vector<std::uint32_t> property_u32s(XWindow window, std::string_view property, XAtom type);
  std::optional<XAtom> intern_atom(std::string_view name);
  bool is_viewable(XWindow window);
  bool window_exists(XWindow window);
  std::optional<XWindowSize> window_size(XWindow window);
  std::vector<XWindow> children(XWindow window);

  std::optional<XWindow> create_child_window(XWindow parent);
  void destroy_window(XWindow window);
  void embed_window(XWindow child, XWindow container);
  void place_window(XWindow window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    bool visible);
  void resize_window(XWindow window, std::int32_t width, std::int32_t height);
  void unmap_to_root(XWindow window);
  void map_managed(XWindow window);
  void set_focus(XWindow window);
  void close_window(XWindow window);

  std::optional<RgbaImage> capture_window(XWindow window, std::optional<XArea> area = std::nullopt,
                                          std::vector<std::uint8_t> storage = {});
  bool pointer_over(XWindow window);
  std::optional<XPointer> query_pointer(XWindow window);
  XWindow focused_window();
  std::optional<std::uint32_t> screen_saver_query();

  // Raw button presses (XInput 2.1 or later), selected on the root window: unlike ButtonPress
  // on another client's window, which one client at most may select, they reach every client
  // that asks, whichever window takes the press. False when the server lacks them.
  bool select_raw_presses();
  // Waits for the next raw press of button 1, 2 or 3 (true), or until `stop_fd` becomes
  // readable or the connection breaks (false). It blocks: for a connection used by one thread
  // only, after select_raw_presses.
  bool wait_raw_press(int stop_fd);

  // The frame-drawn pumps: whether one runs for the window, and how many were started on
  // this connection so far.
  bool pumping(XWindow window);
  std::uint64_t pumps_started() const noexcept { return pumps_started_.load(); }

 private:
  struct Atoms;
  struct Ewmh;
  struct Shm;

  X11Display() = default;
  void connect(const char* display_name);

  // Candidate top-level windows: _NET_CLIENT_LIST, else the root's children; nullopt when
  // both requests fail.
  std::optional<std::vector<XWindow>> top_level_candidates();
  // Which of `windows` are viewable, with every request sent before the first reply is read.
  std::vector<bool> viewable_flags(const std::vector<XWindow>& windows);
  // Writes the queued requests out and throws away the events and the errors of unchecked
  // requests, which nobody reads on this connection.
  void flush();
  // Whether the shared segment can take a picture of `bytes` bytes, growing it when needed;
  // false when the server cannot use shared memory with us. Called under the segment's mutex.
  bool shm_segment(std::size_t bytes);
  void send_client_message(XWindow window, XAtom type, std::uint32_t data0);
  // Reparents the window into the container, out of the window manager's hands, and maps it.
  void reparent_into(XWindow child, XWindow container);
  void frame_drawn_pump(XWindow window);
  // Puts the window back into its container, mapped, when a window manager took it out.
  // True when it had to, or when a window manager still holds the window.
  bool keep_embedded(XWindow window, XWindow container);
  void extend_settling(XWindow window);
  // The container the pumped window must be kept in for now (0: none).
  XWindow settling_container(XWindow window);

  xcb_connection_t* conn_ = nullptr;
  XWindow root_ = 0;
  std::unique_ptr<Ewmh> ewmh_;
  std::unique_ptr<Atoms> atoms_;
  std::unique_ptr<Shm> shm_;

  // A window with a running frame-drawn pump, and the embedding its pump watches over for a
  // moment after each embed.
  struct Pumped {
    XWindow window = 0;
    XWindow container = 0;
    std::chrono::steady_clock::time_point embedded_at{};
    std::chrono::steady_clock::time_point settle_until{};
  };
  std::mutex pumped_mutex_;
  std::vector<Pumped> pumped_;
  std::atomic<std::uint64_t> pumps_started_{0};
  // XInput's major opcode, which its events carry, once raw presses are selected.
  std::uint8_t xinput_opcode_ = 0;
};

}  // namespace calv
