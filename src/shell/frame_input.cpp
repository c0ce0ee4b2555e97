/*
 * Converts letters to Key values and Key values to names by arithmetic and indexing on the enum's
 * numbers, so both directions depend on the order of Key's enumerators.
 */
#include "shell/frame_input.hpp"

#include <array>

namespace calv {

Key key_from_letter(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return Key::Unknown;
  // A to Z are consecutive in Key, so the offset carries over: 'c' becomes 'C', 2 past 'A', giving
  // Key::C.
  return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
}

const char* key_name(Key k) {
  // Entries must follow Key's order; leaving one out still compiles, but shifts the later names
  // and leaves a null pointer at the end.
  static constexpr std::array<const char*, static_cast<std::size_t>(Key::Count)> names = {
      "Unknown", "Escape", "Enter", "KeypadEnter", "Tab", "Backspace", "Insert", "Delete",
      "Space", "Left", "Right", "Up", "Down", "Home", "End", "PageUp", "PageDown",
      "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q",
      "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
      "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
      "Minus", "Equals", "Plus", "Comma", "Period", "Slash", "Semicolon", "Apostrophe",
      "LeftBracket", "RightBracket", "Backslash", "Grave",
      "KeypadPlus", "KeypadMinus", "KeypadMultiply", "KeypadDivide",
      "Colon", "Pipe", "Questionmark", "Exclamationmark", "OpenCurlyBracket", "CloseCurlyBracket",
      "Copy", "Cut", "Paste",
      "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25",
      "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35"};
  auto i = static_cast<std::size_t>(k);
  // Key::Count equals the table's size, so it also yields "Unknown".
  return i < names.size() ? names[i] : "Unknown";
}

}  // namespace calv
