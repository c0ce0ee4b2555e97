// OSC strings: only the window title is taken; every other command is read and dropped.
#include "base/utf8.hpp"
#include "session/vt/vt_screen.hpp"

namespace calv {

void VtScreen::osc_dispatch(std::string_view raw) {
  if (raw.size() < 2 || raw[1] != ';' || (raw[0] != '0' && raw[0] != '2')) return;
  const std::string text = sanitize_utf8(raw.substr(2));
  // Cut to the first 200 characters, never inside one.
  std::size_t pos = 0;
  unsigned count = 0;
  while (pos < text.size() && count < max_title_chars) {
    char32_t cp = 0;
    decode_utf8(text, pos, cp);
    ++count;
  }
  title = text.substr(0, pos);
}

}  // namespace calv
