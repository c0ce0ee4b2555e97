/*
 * Holds the interface's side of a VNC session. Input operations become encoded messages queued for
 * the writer thread, and the worker's progress comes back as events that poll turns into a status.
 * Pixels take another path: the worker publishes them in the shared buffer, and grab_vnc_frame
 * copies them under its lock. Closing cuts the socket, drops the input sender and fixes the
 * status, after which late events cannot change it.
 */
#include "session/vnc/vnc_session.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/vnc_keys.hpp"

namespace calv {

std::optional<RgbaImage> grab_vnc_frame(VncShared& shared) {
  // Under the lock: a copy never mixes two of the worker's publications. The dirty area and
  // the resize flag stay for the view.
  std::lock_guard lock(shared.mu);
  if (shared.width == 0 || shared.height == 0) return std::nullopt;
  const std::size_t n = std::size_t{shared.width} * shared.height * 4;
  // The size is checked before the copy below reads n bytes, and both dimensions must fit the
  // image's int fields.
  if (shared.pixels.size() < n || shared.width > 0x7FFFFFFF || shared.height > 0x7FFFFFFF) return std::nullopt;
  RgbaImage image;
  image.width = static_cast<int>(shared.width);
  image.height = static_cast<int>(shared.height);
  image.pixels.assign(shared.pixels.begin(), shared.pixels.begin() + static_cast<std::ptrdiff_t>(n));
  return image;
}

std::unique_ptr<VncSession> VncSession::start(std::string host, std::uint16_t port, const SecretString& password,
                                              std::uint64_t session_id, std::shared_ptr<Waker> waker,
                                              VncConnectOptions options) {
  // The caller keeps its own password; this copy moves into the worker, which wipes it after the
  // handshake.
  SecretString copy(password.view());
  return std::make_unique<VncSession>(
      vnc_start_worker(std::move(host), port, std::move(copy), std::move(waker), std::move(options)), session_id);
}

VncSession::VncSession(VncWorkerHandles handles, std::uint64_t session_id)
    : shared(std::move(handles.shared)),
      view_id(session_id),
      events_(std::move(handles.events)),
      input_(std::move(handles.input)),
      socket_slot_(std::move(handles.socket_slot)) {}

VncSession::~VncSession() { close(); }

// Ended is final: whichever end comes first, the worker's or close(), keeps its text. The queue is
// still drained afterwards.
void VncSession::poll() {
  while (auto e = events_.try_recv()) {
    switch (e->kind) {
      case VncEvent::Kind::Status:
        if (!status_.ended()) status_ = {VncStatus::Kind::Text, std::move(e->text)};
        break;
      case VncEvent::Kind::Connected:
        desktop_name = std::move(e->text);
        if (!status_.ended()) status_ = {VncStatus::Kind::Active, {}};
        break;
      case VncEvent::Kind::Ended:
        if (!status_.ended()) status_ = {VncStatus::Kind::Ended, std::move(e->text)};
        break;
    }
  }
}

void VncSession::send(VncMessage message) {
  if (input_.valid()) (void)input_.send(std::move(message));
}

void VncSession::send_key(bool down, std::uint32_t keysym) { send(vnc_key_event(down, keysym)); }

void VncSession::tap_key(std::uint32_t keysym) {
  send_key(true, keysym);
  send_key(false, keysym);
}

// Compares with the state last sent, so an unchanged key sends nothing. Going from Ctrl held to
// Shift held sends Shift down, then Ctrl up.
void VncSession::sync_modifiers(VncModifiers now) {
  if (now.shift != modifiers.shift) send_key(now.shift, kKeysymShiftL);
  if (now.ctrl != modifiers.ctrl) send_key(now.ctrl, kKeysymControlL);
  if (now.alt != modifiers.alt) send_key(now.alt, kKeysymAltL);
  modifiers = now;
}

void VncSession::type_text(std::string_view text) {
  std::size_t pos = 0;
  char32_t c = 0;
  while (pos < text.size()) {
    if (!decode_utf8(text, pos, c)) c = 0xFFFD;
    // CR LF is one line break: the CR gives Return, its LF nothing more.
    if (c == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    if (c == '\t') {
      tap_key(kKeysymTab);
    } else if (c == '\n' || c == '\r') {
      tap_key(kKeysymReturn);
    } else if (c < 32 || (c >= 127 && c <= 159)) {
      continue;
    } else {
      tap_key(char_keysym(c));
    }
  }
}

void VncSession::send_ctrl_alt_del() {
  send_key(true, kKeysymControlL);
  send_key(true, kKeysymAltL);
  send_key(true, kKeysymDelete);
  send_key(false, kKeysymDelete);
  send_key(false, kKeysymAltL);
  send_key(false, kKeysymControlL);
}

// A second call finds the slot's socket already gone, an empty sender and an ended status, so it
// changes nothing. The destructor relies on this after an explicit close.
void VncSession::close() {
  if (socket_slot_) vnc_close_socket_slot(*socket_slot_);
  // Nothing more goes out: with the worker's own sender gone too, the writer thread ends.
  input_ = Sender<VncMessage>{};
  if (!status_.ended()) status_ = {VncStatus::Kind::Ended, "Session fermée"};
}

FrameGrabber VncSession::frame_grabber() const {
  // Captures the shared pointer rather than `this`, so the grabber may outlive the session.
  return FrameGrabber([shared = shared] { return grab_vnc_frame(*shared); });
}

std::string VncSession::texture_name() const {
  // An id of 42 gives "vnc-002A"; ids that differ by a multiple of 65,536 share a name.
  return fmt::format("vnc-{:04X}", static_cast<unsigned>(view_id & 0xFFFF));
}

}  // namespace calv
