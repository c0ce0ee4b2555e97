// What happened since the last frame, in the order it happened. The real window fills it
// from SDL events, tests and the AI's virtual pointer and keyboard fill it directly; every
// input query and ImGui itself read this one list, so person, AI and tests drive one path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/rgba_image.hpp"

namespace calv {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Left, top, right, bottom, in points.
struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  bool contains(Vec2 p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Vec2 center() const { return {(left + right) / 2, (top + bottom) / 2}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Keys the program reacts to by name. Printable characters arrive as Text events; the
// letter and digit keys are here for shortcuts.
enum class Key : std::uint16_t {
  Unknown = 0,
  Escape, Enter, KeypadEnter, Tab, Backspace, Insert, Delete, Space,
  Left, Right, Up, Down, Home, End, PageUp, PageDown,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equals, Plus, Comma, Period, Slash, Semicolon, Apostrophe, LeftBracket, RightBracket,
  Backslash, Grave,
  KeypadPlus, KeypadMinus, KeypadMultiply, KeypadDivide,
  // Keys only the AI's virtual keyboard names (the keyboards this shell reads give them as
  // text or as combinations).
  Colon, Pipe, Questionmark, Exclamationmark, OpenCurlyBracket, CloseCurlyBracket, Copy, Cut, Paste,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31,
  F32, F33, F34, F35,
  Count
};

// A letter key from 'A'..'Z' (either case); Key::Unknown otherwise.
Key key_from_letter(char c);
// A short readable name ("Escape", "K", "F11"), for logs and the AI's key names.
const char* key_name(Key k);

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Extra1 = 3, Extra2 = 4 };
inline constexpr int kPointerButtonCount = 5;

namespace ev {

struct PointerMoved {
  Vec2 pos;
};
// The pointer left the window.
struct PointerGone {};
struct PointerButtonEvent {
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Vec2 pos;
  double time = 0;  // seconds on the shell's clock (FrameInput::time's scale)
  Modifiers mods;
  // Filled by the shell for a release: whether the press and this release make a click
  // (not a drag, not a long hold) and, if so, its count (2 for the second click of a
  // double click); for a press, the count of the click it starts. Left 0/false by whoever
  // injects the event.
  bool is_click = false;
  int click_count = 0;
};
// Wheel turned, in lines (positive y = away from the person, scroll up).
struct Wheel {
  Vec2 delta;
  Modifiers mods;
};
struct KeyEvent {
  Key key = Key::Unknown;
  bool pressed = false;
  bool repeat = false;  // auto-repeat of a key held down
  Modifiers mods;
};
struct Text {
  std::string text;  // UTF-8
};
struct Focus {
  bool focused = false;
};
// The window's close button (or the window manager) asked to close.
struct CloseRequested {};
// A finger touched or left a touch screen (the pointer events SDL makes from touches come
// separately).
struct Touch {
  std::int64_t finger = 0;
  bool down = false;
};
// A mouse button went down inside the window as the X server saw it (the X11 shell only),
// wherever the press went: to the window itself, which reports it as a PointerButtonEvent too,
// or to an outside program's window placed inside it, which keeps its presses to itself.
// `at_px` is in pixels of the window; `focus` the X11 window holding the keyboard focus just
// after (0 none, 1 whichever window lies under the pointer). `window`, when set, is the X11 id
// of another top-level window of the program the press landed in instead (the events all
// enter the main window's input).
struct ServerPress {
  Vec2 at_px;
  std::uint64_t focus = 0;
  std::uint64_t window = 0;
};
// A screenshot asked for with ViewportCommand::Screenshot, delivered one frame later.
struct Screenshot {
  std::shared_ptr<const RgbaImage> image;
};

}  // namespace ev

using InputEvent = std::variant<ev::PointerMoved, ev::PointerGone, ev::PointerButtonEvent,
                                ev::Wheel, ev::KeyEvent, ev::Text, ev::Focus,
                                ev::CloseRequested, ev::Screenshot, ev::Touch, ev::ServerPress>;

struct FrameInput {
  std::vector<InputEvent> events;
  double time = 0;         // seconds since the shell started, on its clock
  float delta_time = 0;    // seconds since the previous frame
  Vec2 screen_size;        // inner size of the window, in points
  float pixels_per_point = 1;
  bool focused = true;
  // State after this frame's events.
  std::optional<Vec2> pointer_pos;
  std::array<bool, kPointerButtonCount> buttons_down{};
  Modifiers modifiers;
  int fingers_down = 0;  // fingers on a touch screen
  // The input came from the AI's virtual devices (set by the raw-input hook).
  bool from_ai = false;
  // For the raw-input hook: events of earlier frames still wait in the shell for frames of
  // their own (a release held behind its press), and go before anything added now.
  bool input_held = false;
  // Keys a field or dialog has acted on during this frame (ctx_consume_key): the queries
  // that run later in the frame no longer see them pressed, so one Enter never both submits
  // a field and opens the entry selected behind it. The one part of the frame's input
  // written while the frame runs, hence mutable.
  mutable std::array<bool, static_cast<std::size_t>(Key::Count)> consumed{};
};

}  // namespace calv
