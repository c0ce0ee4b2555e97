// What a VNC worker shares with the interface: its events, the published frame buffer, the
// socket through which closing the session cuts the connection, and the client messages the
// writer thread sends.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/fd.hpp"

namespace calv {

// A rectangle of the remote screen, ends exclusive.
struct VncRect {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  friend bool operator==(const VncRect&, const VncRect&) = default;
};

// The smallest rectangle covering both.
inline VncRect vnc_rect_union(const VncRect& a, const VncRect& b) {
  return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1,
          a.y1 > b.y1 ? a.y1 : b.y1};
}

// Merges `area` into an optional union of changes.
inline void vnc_merge_dirty(std::optional<VncRect>& dirty, const VncRect& area) {
  dirty = dirty ? vnc_rect_union(*dirty, area) : area;
}

// The messages of a worker to the interface, in the order it sends them.
struct VncEvent {
  enum class Kind {
    Status,     // progress text, "Connexion à {}:{}…"
    Connected,  // the first frame is published; `text` is the desktop name
    Ended,      // the worker ended; `text` says why
  };
  Kind kind = Kind::Status;
  std::string text;

  static VncEvent status(std::string t) { return {Kind::Status, std::move(t)}; }
  static VncEvent connected(std::string name) { return {Kind::Connected, std::move(name)}; }
  static VncEvent ended(std::string t) { return {Kind::Ended, std::move(t)}; }
  friend bool operator==(const VncEvent&, const VncEvent&) = default;
};

// The frame buffer published by the worker for the view and the frame grabbers. Every field is
// read and written under `mu`.
struct VncShared {
  std::mutex mu;
  std::optional<VncRect> dirty;       // changes not yet uploaded to the texture
  std::vector<std::uint8_t> pixels;   // width * height * 4 bytes, RGBA, rows top to bottom
  std::uint32_t width = 0;            // 0 until the handshake ends
  std::uint32_t height = 0;
  bool resized = false;               // the texture must be replaced whole
};

// The session's handle on the connection: the worker stores a duplicate of its socket here, and
// closing the session shuts it down, which makes the worker's next read fail. `closed` makes a
// worker that is still connecting give up instead of carrying on with nobody watching.
struct VncSocketSlot {
  std::mutex mu;
  UniqueFd socket;
  bool closed = false;
};

// What closing the session does to the connection: the slot is marked closed, its socket shut
// down in both directions (a failure is ignored) and closed.
void vnc_close_socket_slot(VncSocketSlot& slot);

// One encoded client message for the writer thread.
using VncMessage = std::vector<std::uint8_t>;

}  // namespace calv
