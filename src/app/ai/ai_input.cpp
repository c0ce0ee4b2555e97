/*
 * Turns the AI's JSON arguments into typed values and its mouse and keyboard commands into input
 * events queued on AiState. The argument readers give none, or false for a flag, when a member is
 * missing or of the wrong type. Each queue function appends its batches in playing order, then an
 * empty batch and the deferred reply, so the reply stands in the queue behind the input it answers
 * for. Those that take a point also record in ai_pointer where the pointer ends.
 */
#include "app/ai/ai_input.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "model/text_case.hpp"

namespace calv {

namespace {

struct KeyNameRow {
  std::string_view name;
  Key key;
};

// Every name the AI may give, several for one key.
constexpr KeyNameRow kKeyNames[] = {
    {"ArrowDown", Key::Down}, {"Down", Key::Down}, {"\u23F7", Key::Down},
    {"ArrowLeft", Key::Left}, {"Left", Key::Left}, {"\u23F4", Key::Left},
    {"ArrowRight", Key::Right}, {"Right", Key::Right}, {"\u23F5", Key::Right},
    {"ArrowUp", Key::Up}, {"Up", Key::Up}, {"\u23F6", Key::Up},
    {"Escape", Key::Escape}, {"Esc", Key::Escape},
    {"Tab", Key::Tab},
    {"Backspace", Key::Backspace},
    {"Enter", Key::Enter}, {"Return", Key::Enter},
    {"Space", Key::Space}, {" ", Key::Space},
    {"Insert", Key::Insert}, {"Help", Key::Insert},
    {"Delete", Key::Delete},
    {"Home", Key::Home},
    {"End", Key::End},
    {"PageUp", Key::PageUp},
    {"PageDown", Key::PageDown},
    {"Copy", Key::Copy},
    {"Cut", Key::Cut},
    {"Paste", Key::Paste},
    {"Colon", Key::Colon}, {":", Key::Colon},
    {"Comma", Key::Comma}, {",", Key::Comma},
    {"Backslash", Key::Backslash}, {"\\", Key::Backslash},
    {"Slash", Key::Slash}, {"/", Key::Slash},
    {"Pipe", Key::Pipe}, {"|", Key::Pipe},
    {"Questionmark", Key::Questionmark}, {"?", Key::Questionmark},
    {"Exclamationmark", Key::Exclamationmark}, {"!", Key::Exclamationmark},
    {"OpenBracket", Key::LeftBracket}, {"[", Key::LeftBracket},
    {"CloseBracket", Key::RightBracket}, {"]", Key::RightBracket},
    {"OpenCurlyBracket", Key::OpenCurlyBracket}, {"{", Key::OpenCurlyBracket},
    {"CloseCurlyBracket", Key::CloseCurlyBracket}, {"}", Key::CloseCurlyBracket},
    {"Backtick", Key::Grave}, {"Backquote", Key::Grave}, {"Grave", Key::Grave}, {"`", Key::Grave},
    {"Minus", Key::Minus}, {"-", Key::Minus}, {"\u2212", Key::Minus},
    {"Period", Key::Period}, {".", Key::Period},
    {"Plus", Key::Plus}, {"+", Key::Plus},
    {"Equals", Key::Equals}, {"Equal", Key::Equals}, {"NumpadEqual", Key::Equals}, {"=", Key::Equals},
    {"Semicolon", Key::Semicolon}, {";", Key::Semicolon},
    {"Quote", Key::Apostrophe}, {"'", Key::Apostrophe},
};

// The table is tried first, by exact spelling, then the computed families. The arithmetic on Key
// needs Num0 to Num9, F1 to F12 and F13 to F35 to be consecutive values.
std::optional<Key> lookup(std::string_view name) {
  for (const KeyNameRow& row : kKeyNames)
    if (row.name == name) return row.key;
  // Digits: "7", "Digit7", "Numpad7" (the keypad names give the digit keys).
  for (std::string_view prefix : {"", "Digit", "Numpad"}) {
    // "Digit7" has 5 + 1 characters and ends in "7", giving Num0 + 7; "Digit12" is one too long
    // and falls through.
    if (name.size() == prefix.size() + 1 && name.starts_with(prefix)) {
      const char d = name.back();
      if (d >= '0' && d <= '9') return static_cast<Key>(static_cast<int>(Key::Num0) + (d - '0'));
    }
  }
  // Letters in either case.
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return key_from_letter(name[0]);
  // F1 to F35 (upper case; the lower-case names come through the retry).
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) && name[1] != '0') {
    // At most two digits remain, so stoi cannot overflow. "F5" gives F1 + 4 and "F20" gives F13 +
    // 7; "F05" fails the test above and "F36" is in neither range.
    const int n = std::stoi(std::string(name.substr(1)));
    if (n >= 1 && n <= 12) return static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
    if (n >= 13 && n <= 35) return static_cast<Key>(static_cast<int>(Key::F13) + n - 13);
  }
  return std::nullopt;
}

ev::PointerButtonEvent button_event(PointerButton button, bool pressed, Vec2 at) {
  ev::PointerButtonEvent e;
  e.button = button;
  e.pressed = pressed;
  e.pos = at;
  return e;
}

void push_batch(AiState& ai, std::vector<InputEvent> events) { ai.ai_input.push_back(AiInputItem::batch(std::move(events))); }

// Callers pass the bare result; it is wrapped in the ok reply here.
void push_end(AiState& ai, OneShotSender<AiJson> reply, AiJson result) {
  push_batch(ai, {});
  ai.ai_input.push_back(AiInputItem::deferred_reply(std::move(reply), ai_ok_reply(std::move(result))));
}

}  // namespace

// The retry serves the function keys, "f5" becoming "F5". Names from the table need their exact
// case: "enter" becomes "ENTER", which no row holds.
std::optional<Key> parse_key_name(std::string_view name) {
  if (auto k = lookup(name)) return k;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return lookup(upper);
}

std::optional<Vec2> ai_point_arg(const AiJson& args, float ppp) {
  const auto x = ai_number_arg(args, "x"), y = ai_number_arg(args, "y");
  if (!x || !y) return std::nullopt;
  // x = 300 at ppp = 1.5 gives 200 points.
  return Vec2{*x / ppp, *y / ppp};
}

std::optional<std::string> ai_text_arg(const AiJson& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool ai_flag_arg(const AiJson& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::uint64_t> ai_id_arg(const AiJson& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The parser stores non-negative integers as unsigned, but a value built in code from a signed
  // integer is not, so both kinds are accepted. -1 and 3.0 give none.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<float> ai_number_arg(const AiJson& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<float>();
}

// `label` must already be lower case, since only the elements' labels are lowered here. The
// pointer returned points into `elements` and is good only while that vector is unchanged.
const UiElement* match_ui_element(const std::vector<UiElement>& elements, std::string_view label) {
  // An empty text is found in every label, so it would pick the first labelled element.
  if (label.empty()) return nullptr;
  std::vector<std::string> lowered;
  lowered.reserve(elements.size());
  for (const UiElement& e : elements) lowered.push_back(to_lower_full(e.label));
  // Exact matches over the whole list come before partial ones: with "Booking" and "OK", "ok"
  // gives "OK" although "booking" contains it and stands first.
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (!elements[i].label.empty() && lowered[i] == label) return &elements[i];
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (!elements[i].label.empty() && lowered[i].find(label) != std::string::npos) return &elements[i];
  return nullptr;
}

void queue_ai_click(AiState& ai, PointerButton button, bool twice, Vec2 point, OneShotSender<AiJson> reply,
                    AiJson result) {
  ai.ai_pointer = point;
  // The move has a batch of its own ahead of the press, so the pointer is at the point before the
  // button goes down.
  push_batch(ai, {ev::PointerMoved{point}});
  // The presses and releases together, on one time stamp: the shell still shows each change
  // of the button in a frame of its own, but no frame however slow can part a release from
  // its press by more than a click may last.
  std::vector<InputEvent> clicks;
  for (int i = 0; i < (twice ? 2 : 1); ++i) {
    clicks.emplace_back(button_event(button, true, point));
    clicks.emplace_back(button_event(button, false, point));
  }
  push_batch(ai, std::move(clicks));
  push_end(ai, std::move(reply), std::move(result));
}

void queue_ai_move(AiState& ai, Vec2 point, OneShotSender<AiJson> reply) {
  ai.ai_pointer = point;
  push_batch(ai, {ev::PointerMoved{point}});
  push_end(ai, std::move(reply), AiJson{{"moved", true}});
}

void queue_ai_scroll(AiState& ai, Vec2 point, float dy, float ppp, float points_per_notch, OneShotSender<AiJson> reply,
                     AiJson result) {
  ai.ai_pointer = point;
  // The shell's wheel counts notches, positive away from the person (scrolling up): `dy`
  // pixels down are dy / ppp points, that many notches' worth the other way.
  ev::Wheel wheel;
  // dy = 120 at ppp = 2 and 50 points a notch gives -120 / 2 / 50 = -1.2 notches. A notch size of
  // zero or less is replaced by 1, which avoids dividing by zero.
  wheel.delta = Vec2{0, -dy / ppp / (points_per_notch > 0 ? points_per_notch : 1.0f)};
  push_batch(ai, {ev::PointerMoved{point}, wheel});
  push_end(ai, std::move(reply), std::move(result));
}

// The press, each move and the release have separate batches. With `steps` at zero or less no move
// is queued between press and release, and the release still happens at `to`.
void queue_ai_drag(AiState& ai, Vec2 from, Vec2 to, int steps, OneShotSender<AiJson> reply, AiJson result) {
  ai.ai_pointer = to;
  push_batch(ai, {ev::PointerMoved{from}});
  push_batch(ai, {button_event(PointerButton::Primary, true, from)});
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    // From x = 0 to x = 100 in 4 steps the moves go to 25, 50, 75 and 100. The last uses `to`
    // itself, so rounding cannot part it from the release point.
    const Vec2 at = i == steps ? to : Vec2{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    push_batch(ai, {ev::PointerMoved{at}});
  }
  push_batch(ai, {button_event(PointerButton::Primary, false, to)});
  push_end(ai, std::move(reply), std::move(result));
}

void queue_ai_text(AiState& ai, std::string text, OneShotSender<AiJson> reply) {
  push_batch(ai, {ev::Text{std::move(text)}});
  push_end(ai, std::move(reply), AiJson{{"typed", true}});
}

void queue_ai_key(AiState& ai, Key key, Modifiers mods, OneShotSender<AiJson> reply, AiJson result) {
  ev::KeyEvent down;
  down.key = key;
  down.pressed = true;
  down.mods = mods;
  // The release copies the press, modifiers included, and follows in a batch of its own.
  ev::KeyEvent up = down;
  up.pressed = false;
  push_batch(ai, {down});
  push_batch(ai, {up});
  push_end(ai, std::move(reply), std::move(result));
}

}  // namespace calv
