/*
 * Maps a key and its modifiers to the bytes for the peer, picks out the keys the view acts on
 * itself, and prepares clipboard text for sending. Nothing here keeps state; the terminal's modes
 * come in as arguments. The view asks term_key_command first and calls encode_term_key only when
 * the answer is None. Pasted text goes through clean_paste before wrap_bracketed: the other way
 * round, the clean-up would strip the ESC of the markers themselves.
 */
#include "session/term_view/term_keys.hpp"

#include <fmt/format.h>

namespace calv {

namespace {

constexpr char kEsc = '\x1b';

// These range tests, and the offsets in letter_of and digit_of, rely on Key declaring A to Z and
// Num0 to Num9 in order and without gaps.
bool is_letter(Key k) { return k >= Key::A && k <= Key::Z; }
bool is_digit(Key k) { return k >= Key::Num0 && k <= Key::Num9; }
char letter_of(Key k) { return static_cast<char>('a' + (static_cast<int>(k) - static_cast<int>(Key::A))); }
char digit_of(Key k) { return static_cast<char>('0' + (static_cast<int>(k) - static_cast<int>(Key::Num0))); }

// xterm's modifier parameter: 1 + Shift + 2 x Alt + 4 x Ctrl.
int modifier_number(Modifiers m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.ctrl ? 4 : 0); }

// Arrows, Home and End: CSI letter (SS3 letter in application mode), CSI 1;m letter.
std::string cursor_key(char letter, int m, bool app) {
  // Any modifier makes m at least 2 and forces the CSI form even in application mode: Ctrl+Up
  // gives m = 5 and ESC [1;5A.
  if (m > 1) return fmt::format("\x1b[1;{}{}", m, letter);
  return std::string{kEsc, app ? 'O' : '[', letter};
}

// Editing keys and F5 and above: CSI n ~, CSI n;m ~.
std::string tilde_key(int n, int m) {
  if (m > 1) return fmt::format("\x1b[{};{}~", n, m);
  return fmt::format("\x1b[{}~", n);
}

}  // namespace

std::string encode_term_key(Key key, Modifiers mods, bool app_cursor_keys) {
  const int m = modifier_number(mods);
  switch (key) {
    case Key::Up: return cursor_key('A', m, app_cursor_keys);
    case Key::Down: return cursor_key('B', m, app_cursor_keys);
    case Key::Right: return cursor_key('C', m, app_cursor_keys);
    case Key::Left: return cursor_key('D', m, app_cursor_keys);
    case Key::Home: return cursor_key('H', m, app_cursor_keys);
    case Key::End: return cursor_key('F', m, app_cursor_keys);
    case Key::Insert: return tilde_key(2, m);
    case Key::Delete: return tilde_key(3, m);
    case Key::PageUp: return tilde_key(5, m);
    case Key::PageDown: return tilde_key(6, m);
    // F1 to F4 ignore the modifiers.
    case Key::F1: return "\x1bOP";
    case Key::F2: return "\x1bOQ";
    case Key::F3: return "\x1bOR";
    case Key::F4: return "\x1bOS";
    case Key::F5: return tilde_key(15, m);
    case Key::F6: return tilde_key(17, m);
    case Key::F7: return tilde_key(18, m);
    case Key::F8: return tilde_key(19, m);
    case Key::F9: return tilde_key(20, m);
    case Key::F10: return tilde_key(21, m);
    case Key::F11: return tilde_key(23, m);
    case Key::F12: return tilde_key(24, m);
    case Key::Escape: return std::string(1, kEsc);
    // Each of these keys looks at a single modifier (Tab at Shift, Backspace at Ctrl, Enter at
    // Alt); with any other it sends its plain byte.
    case Key::Tab: return mods.shift ? std::string("\x1b[Z") : std::string("\t");
    case Key::Backspace: return mods.ctrl ? std::string("\x08") : std::string("\x7f");
    case Key::Enter:
    case Key::KeypadEnter: return mods.alt ? std::string("\x1b\r") : std::string("\r");
    default: break;
  }
  // Control and meta combinations; Ctrl and Alt together send nothing.
  if (mods.ctrl && mods.alt) return {};
  if (mods.ctrl) {
    // Letters become the control codes 1 to 26: Ctrl+D is 'd' - 'a' + 1 = 4. Shift makes no
    // difference.
    if (is_letter(key)) return std::string(1, static_cast<char>(letter_of(key) - 'a' + 1));
    switch (key) {
      // The length has to be given, because a string built from the literal "\0" would be empty
      // and send nothing.
      case Key::Space: return std::string(1, '\0');
      case Key::LeftBracket: return std::string(1, '\x1b');
      case Key::Backslash: return std::string(1, '\x1c');
      case Key::RightBracket: return std::string(1, '\x1d');
      default: return {};
    }
  }
  if (char c = alt_key_char(key, mods)) return std::string{kEsc, c};
  return {};
}

// The view also compares this character with the text event that follows the key, so that one
// keystroke is not sent twice; a change here affects both uses.
char alt_key_char(Key key, Modifiers mods) {
  if (!mods.alt || mods.ctrl) return 0;
  if (is_letter(key)) {
    char c = letter_of(key);
    return mods.shift ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (is_digit(key)) return digit_of(key);
  return 0;
}

TermKeyCommand term_key_command(Key key, Modifiers mods) {
  if (mods.ctrl && key == Key::C) return TermKeyCommand::Copy;
  if (mods.ctrl && key == Key::X) return TermKeyCommand::Cut;
  // Ctrl is excluded, so Ctrl+Shift+Delete is left to encode_term_key, which gives ESC [3;6~.
  if (mods.shift && !mods.ctrl && key == Key::Delete) return TermKeyCommand::Cut;
  if (mods.ctrl && key == Key::V) return TermKeyCommand::Paste;
  if (mods.shift && !mods.ctrl && !mods.alt) {
    if (key == Key::PageUp) return TermKeyCommand::ScrollPageUp;
    if (key == Key::PageDown) return TermKeyCommand::ScrollPageDown;
  }
  return TermKeyCommand::None;
}

std::string clean_paste(std::string_view text, bool bracketed_paste) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The pair is consumed together so that it gives one line end, not two: "a\r\nb\n" becomes
    // "a\rb\r". A lone CR is copied as it is.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back('\r');
      ++i;
    } else if (c == '\n') {
      out.push_back('\r');
    } else if (c == kEsc && bracketed_paste) {
      // Only the ESC goes, the rest of its sequence stays as text: a pasted ESC [201~ arrives as
      // [201~.
      continue;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string wrap_bracketed(std::string_view text) {
  std::string out;
  // Each marker is six bytes long, hence the 12.
  out.reserve(text.size() + 12);
  out += "\x1b[200~";
  out += text;
  out += "\x1b[201~";
  return out;
}

}  // namespace calv
