// Feeds random bytes to the terminal emulator in random chunks, with random resizes in
// between, and checks the screen's invariants after every call.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "session/vt/vt_screen.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void check_grid(const std::vector<calv::VtRow>& grid, const calv::VtScreen& s) {
  check(grid.size() == s.rows, "grid holds rows rows");
  for (const calv::VtRow& row : grid) check(row.cells.size() == s.cols, "grid rows hold cols cells");
}

void check_invariants(const calv::VtScreen& s) {
  check(s.cols >= 2 && s.rows >= 2, "size at least 2 x 2");
  check_grid(s.grid, s);
  check(s.cursor_col < s.cols && s.cursor_row < s.rows, "cursor inside the grid");
  check(s.scroll_top < s.scroll_bottom && s.scroll_bottom <= s.rows - 1, "scrolling region ordered");
  check(s.scrollback.size() <= s.scrollback_limit, "scrollback within its limit");
  check(s.saved_main.has_value() == s.alt_active, "saved main grid only while the alternate screen is shown");
  if (s.saved_main) check_grid(*s.saved_main, s);
  check(s.tab_stops.size() == s.cols, "one tab stop flag per column");
  check(s.parser.params.size() <= calv::VtParser::max_params, "parameter cap");
  check(s.parser.intermediates.size() <= calv::VtParser::max_intermediates, "intermediate cap");
  check(s.parser.osc.size() <= calv::VtParser::max_osc, "OSC cap");
  check(s.title.size() <= 4 * calv::VtScreen::max_title_chars, "title length");
  check(s.shift <= 1, "shift is G0 or G1");
}

}  // namespace

// Input layout: two bytes for the initial size, then records of one control byte followed by
// a chunk. Control bits 0-5 give the chunk length (1..64); bit 6 resizes before feeding,
// taking two more bytes for the size. Bit 7 of the second byte gives a small scrollback limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  calv::VtScreen s(data[0] % 40, data[1] % 30);
  if (data[1] & 0x80) s.scrollback_limit = 16;  // small limit: eviction happens early
  size_t pos = 2;
  check_invariants(s);
  while (pos < size) {
    const uint8_t ctl = data[pos++];
    if ((ctl & 0x40) && pos + 2 <= size) {
      s.resize(data[pos] % 120, data[pos + 1] % 60);
      pos += 2;
      check_invariants(s);
    }
    const size_t len = std::min<size_t>((ctl & 0x3F) + 1, size - pos);
    s.feed(std::string_view(reinterpret_cast<const char*>(data + pos), len));
    pos += len;
    check_invariants(s);
    if (s.replies.size() > 1 << 16) s.replies.clear();  // the session poll takes them
    (void)s.screen_text();
    (void)s.current_line_text();
  }
  if (s.absolute_row_count() > 0) {
    (void)s.selection_text({0, 0}, {s.absolute_row_count() - 1, s.cols});
  }
  return 0;
}
