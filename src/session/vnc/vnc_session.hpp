// A VNC session of the built-in client as the interface holds it: the ends of its worker's
// channels, its status, the frame buffer it shares with the worker, what the view remembers
// between frames (texture, pointer, modifiers) and the keyboard operations that do not depend
// on the GUI (typing a text, Ctrl+Alt+Del, the modifier keys). The drawing and the reading of
// the frame's input live in vnc_view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/frame_grabber.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"
#include "session/vnc/vnc_shared.hpp"
#include "session/vnc/vnc_worker.hpp"

namespace calv {

struct VncStatus {
  enum class Kind { Text, Active, Ended };
  Kind kind = Kind::Text;
  std::string text;
  bool ended() const { return kind == Kind::Ended; }
  friend bool operator==(const VncStatus&, const VncStatus&) = default;
};

// The modifier state last passed to VncSession::sync_modifiers. mac_cmd and command are kept
// but never sent as keys.
struct VncModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  bool any() const { return alt || ctrl || shift || mac_cmd || command; }
  friend bool operator==(const VncModifiers&, const VncModifiers&) = default;
};

// A copy of the published frame buffer: none before the handshake ended.
std::optional<RgbaImage> grab_vnc_frame(VncShared& shared);

class VncSession {
 public:
  // Starts the worker on a detached thread (it connects, authenticates with `password` and
  // decodes) and returns the session, status "Connexion…". `waker` gets the worker's repaint
  // requests.
  static std::unique_ptr<VncSession> start(std::string host, std::uint16_t port, const SecretString& password,
                                           std::uint64_t session_id, std::shared_ptr<Waker> waker,
                                           VncConnectOptions options = {});
  VncSession(VncWorkerHandles handles, std::uint64_t session_id);
  ~VncSession();
  VncSession(const VncSession&) = delete;
  VncSession& operator=(const VncSession&) = delete;

  // The per-frame poll: takes the worker's events without waiting. An Ended event after the
  // session has ended (closed by the person) is dropped.
  void poll();

  // Sends Shift_L, Control_L and Alt_L, in that order, for those that changed, each with its
  // new state; then remembers all five flags.
  void sync_modifiers(VncModifiers now);
  // Types `text` key by key: CR LF counts as one line break, Tab and line breaks are the Tab
  // and Return keys, other control characters are skipped.
  void type_text(std::string_view text);
  // Control_L, Alt_L and Delete down, then up in the reverse order.
  void send_ctrl_alt_del();
  // Cuts the connection (the worker's next read fails, its late end is dropped) and ends the
  // status with "Session fermée" unless it had ended already. Runs again harmlessly.
  void close();
  // The VNC grabber: copies of the shared frame buffer, which it keeps alive after closing.
  FrameGrabber frame_grabber() const;

  // Queues one client message for the writer; dropped once the session is closed or the
  // connection is gone.
  void send(VncMessage message);
  void send_key(bool down, std::uint32_t keysym);
  void tap_key(std::uint32_t keysym);

  const VncStatus& status() const { return status_; }
  // "vnc-{}" with the low 16 bits of the view id as four upper-case hexadecimal digits.
  std::string texture_name() const;

  // Between frames, for the view (plain data, the interface thread only).
  std::shared_ptr<VncShared> shared;
  std::string desktop_name;
  std::uint64_t view_id = 0;
  std::uintptr_t texture = 0;  // the GUI's texture id, 0 until the first upload
  std::uint32_t texture_width = 0;
  std::uint32_t texture_height = 0;
  std::uint16_t last_pointer_x = 0;
  std::uint16_t last_pointer_y = 0;
  std::uint8_t last_buttons = 0;
  VncModifiers modifiers;
  bool want_focus = true;
  // The view's own bookkeeping: the GUI frame in which it last had the keyboard, and whether
  // a primary press on the picture is being dragged.
  int focus_frame = -1;
  bool dragging = false;

 private:
  Receiver<VncEvent> events_;
  Sender<VncMessage> input_;
  std::shared_ptr<VncSocketSlot> socket_slot_;
  VncStatus status_{VncStatus::Kind::Text, "Connexion…"};
};

}  // namespace calv
