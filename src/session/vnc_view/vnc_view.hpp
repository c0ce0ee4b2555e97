// The VNC view: vnc_view draws a session's remote screen in a rectangle (scaled down to fit,
// never enlarged, centred) and forwards this frame's input to the server, and the pieces it
// is made of that callers and tests use directly.
#pragma once

#include <cstdint>
#include <optional>

#include "session/vnc/vnc_session.hpp"
#include "shell/frame_input.hpp"
#include "shell/textures.hpp"

namespace calv {

// Draws `session` in `rect` (ImGui units of the current window): only the changed part of the
// frame buffer is uploaded into the session's texture in `textures`, the whole buffer after a
// size change or at the first frame. While the session is active, the pointer over the
// picture, the wheel and, with the keyboard focus, the keys, text and pastes of this frame go
// to the server; when the view loses the focus, held modifiers are released.
void vnc_view(VncSession& session, Rect rect, TextureStore& textures);

// The upload step of vnc_view: takes the changed area out of the shared buffer and writes
// only it into the session's texture; the whole buffer when the size changed or there is no
// texture yet. Nothing when nothing changed.
void vnc_upload(VncSession& session, TextureStore& textures);

// Where the picture lies: `units_per_pixel` is the smallest of width and height ratios and of
// 1 / `framebuffer_scale` (a remote pixel never covers more than one pixel of the window), the
// picture keeps the rectangle's centre.
struct VncPicture {
  Rect rect;
  float units_per_pixel = 1;
};
VncPicture vnc_picture_rect(Rect area, std::uint32_t width, std::uint32_t height, float framebuffer_scale = 1);

// The remote position of a window position over the picture: clamped to the screen,
// truncated, at most 65,535.
struct VncPoint {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  friend bool operator==(const VncPoint&, const VncPoint&) = default;
};
VncPoint vnc_remote_point(const VncPicture& picture, Vec2 pos, std::uint32_t width, std::uint32_t height);

// The key symbol of one of the special keys (arrows, Escape, Tab, Backspace, Enter, Insert,
// Delete, Home, End, the page keys, F1 to F12), whatever the modifiers; none for other keys.
std::optional<std::uint32_t> vnc_special_keysym(Key key);
// The key symbol sent for a letter or digit key while Alt or Ctrl is held (the lower-case
// character); none for other keys.
std::optional<std::uint32_t> vnc_chord_keysym(Key key);

}  // namespace calv
