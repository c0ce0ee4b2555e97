// Text taken out of the screen: selections, the cursor's logical line, the visible grid.
#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "session/vt/vt_screen.hpp"

namespace calv {

namespace {

// Follows Unicode's White_Space property, so no-break and ideographic spaces are trimmed too, but
// a cell holding 0 is not.
bool is_white(char32_t ch) { return u_isUWhiteSpace(static_cast<UChar32>(ch)); }

// Cells [from, to) of a row as UTF-8, optionally without trailing white space.
void append_cells(std::string& out, const VtRow& row, std::size_t from, std::size_t to, bool trim) {
  // When from lies at or past the clamped end, neither loop below runs and nothing is appended.
  to = std::min(to, row.cells.size());
  if (trim) {
    while (to > from && is_white(row.cells[to - 1].ch)) --to;
  }
  for (std::size_t i = from; i < to; ++i) append_utf8(out, row.cells[i].ch);
}

void trim_end(std::string& s) {
  // Walk back over whole UTF-8 characters that are white space.
  while (!s.empty()) {
    // Steps back from continuation bytes to the lead byte: U+3000 is E3 80 80, so start moves back
    // two more and all three bytes go together.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    char32_t cp = 0;
    if (!decode_utf8(s, pos, cp) || !is_white(cp)) return;
    s.resize(start);
  }
}

}  // namespace

std::string VtScreen::selection_text(VtPos a, VtPos b) const {
  if (b.row < a.row || (b.row == a.row && b.col < a.col)) std::swap(a, b);
  std::string out;
  const VtRow* first = absolute_row(a.row);
  if (!first) return out;
  if (a.row == b.row) {
    append_cells(out, *first, a.col, std::size_t{b.col} + 1, true);
    return out;
  }
  for (std::size_t r = a.row; r <= b.row; ++r) {
    const VtRow* row = absolute_row(r);
    if (!row) break;
    const bool last = r == b.row;
    const std::size_t from = r == a.row ? a.col : 0;
    const std::size_t to = last ? std::size_t{b.col} + 1 : row->cells.size();
    // A wrapped row goes on in the next one, so its trailing blanks belong to the text. From row
    // 3, column 5 to row 4, column 2, this takes row 3 from cell 5 on and cells 0 to 2 of row 4.
    append_cells(out, *row, std::min(from, row->cells.size()), to, last || !row->wrapped);
    if (!last && !row->wrapped) out += "\r\n";
  }
  return out;
}

// Climbs through wrapped rows to at most eight above the cursor's, so up to nine are joined; text
// right of the cursor is included.
std::string VtScreen::current_line_text() const {
  unsigned top = cursor_row;
  while (top > 0 && cursor_row - top < 8 && row(top - 1).wrapped) --top;
  std::string out;
  for (unsigned r = top; r <= cursor_row; ++r) {
    append_cells(out, row(r), 0, row(r).cells.size(), r == cursor_row);
  }
  return out;
}

std::vector<std::string> VtScreen::lines(unsigned first, unsigned last) const {
  std::vector<std::string> out;
  last = std::min<unsigned>(last, static_cast<unsigned>(grid.size()));
  for (unsigned r = first; r < last; ++r) {
    std::string line;
    append_cells(line, row(r), 0, row(r).cells.size(), true);
    out.push_back(std::move(line));
  }
  return out;
}

std::string VtScreen::screen_text() const {
  std::string out;
  bool first = true;
  for (const std::string& line : lines(0, rows)) {
    if (!first) out += '\n';
    first = false;
    out += line;
  }
  // A line feed is white space too, so the empty rows at the bottom of the screen go as well.
  trim_end(out);
  return out;
}

}  // namespace calv
