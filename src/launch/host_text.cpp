/*
 * An allow-list check that stops at the first byte outside the list.
 */
#include "launch/host_text.hpp"

namespace calv {

bool is_safe_host_text(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // Explicit ranges keep the locale out, and every byte of a UTF-8 accented letter fails them.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '[': case ']': case '@': case '\\':
        continue;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace calv
