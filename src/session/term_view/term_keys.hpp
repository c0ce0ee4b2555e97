// What the terminal view sends for the person's keys and pastes: the xterm encoding of
// cursor, editing and function keys with their modifiers, control and meta combinations,
// and the clean-up of pasted text.
#pragma once

#include <string>
#include <string_view>

#include "shell/frame_input.hpp"

namespace calv {

// The bytes a pressed key sends to the peer, empty when it sends nothing (printable
// characters arrive as text, not as keys). With `app_cursor_keys` the unmodified arrows,
// Home and End use the SS3 forms. Copy, cut and paste commands and the local scrollback
// keys are not handled here (see term_key_command).
std::string encode_term_key(Key key, Modifiers mods, bool app_cursor_keys);

// Keys the view handles itself instead of encoding them.
enum class TermKeyCommand {
  None,
  Copy,            // Ctrl+C
  Cut,             // Ctrl+X, Shift+Delete
  Paste,           // Ctrl+V
  ScrollPageUp,    // Shift+PageUp: back into the scrollback
  ScrollPageDown,  // Shift+PageDown: towards the live screen
};
TermKeyCommand term_key_command(Key key, Modifiers mods);

// The letter or digit of an Alt combination the key table encodes as ESC and that
// character ('a', 'A' with Shift, '7'); 0 for any other key.
char alt_key_char(Key key, Modifiers mods);

// Pasted text as the peer gets it: every CR LF becomes CR, then every LF becomes CR. With
// bracketed paste every ESC is removed, so the text cannot end the bracket early and have
// the rest run as typed input; the result is then still to be wrapped (wrap_bracketed).
std::string clean_paste(std::string_view text, bool bracketed_paste);
std::string wrap_bracketed(std::string_view text);

}  // namespace calv
