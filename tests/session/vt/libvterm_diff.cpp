// Differential test: the same recorded program output goes into this emulator and into
// libvterm; at checkpoints along each stream both screens are compared cell by cell
// (character, the flags both keep, colours), with the cursor, the alternate-screen state and
// the answers sent back.
//
// Intended differences, not counted as mismatches:
// - Wide characters take one cell here and two in libvterm: a row is compared only up to the
//   first wide character libvterm holds, and the cursor only when no such row shifts it.
// - Erased cells keep only the pen's background here (xterm's background colour erase);
//   libvterm gives them the whole pen, so on cells both hold as blanks only `bg` is compared.
// - `dim` and `hidden` are not compared: libvterm's cells do not keep them.
// - The secondary device attributes text differs (libvterm answers as itself).
// - Colon sub-parameters are read as ";" here, and invalid UTF-8 gives one U+FFFD per broken
//   sequence; the recordings hold neither, so nothing needs excusing.
// - Sequences this emulator drops or handles as xterm does, listed per capability in
//   intended_capability_differences() (IL/DL column, left/right margins).
// - Scrollback is not compared (ESC c keeps it here).
#include <gtest/gtest.h>
#include <vterm.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "recordings.hpp"
#include "session/vt/vt_screen.hpp"

namespace calv {
namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;

struct VtermOracle {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool alt = false;
  std::string replies;
  VTermScreenCallbacks callbacks{};

  VtermOracle() {
    vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_ALTSCREEN) static_cast<VtermOracle*>(user)->alt = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    vterm_output_set_callback(
        vt, [](const char* s, size_t len, void* user) { static_cast<VtermOracle*>(user)->replies.append(s, len); },
        this);
  }
  ~VtermOracle() { vterm_free(vt); }
  VtermOracle(const VtermOracle&) = delete;
  VtermOracle& operator=(const VtermOracle&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
};

// Capabilities whose effect differs from libvterm's on purpose, with the reason.
const std::map<std::string, std::string>& intended_capability_differences() {
  static const std::string lines = "IL and DL put the cursor on column 0 (as DEC terminals and xterm do); libvterm leaves it";
  static const std::string margins = "left/right margins (mode 69, DECSLRM) are dropped here; libvterm homes the cursor";
  static const std::map<std::string, std::string> list = {
      {"dl", lines}, {"dl1", lines}, {"il", lines}, {"il1", lines},
      {"smglp", margins}, {"smglr", margins}, {"smgrp", margins},
  };
  return list;
}

bool same_color(const VtColor& ours, const VTermColor& theirs, bool foreground) {
  const bool theirs_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&theirs) : VTERM_COLOR_IS_DEFAULT_BG(&theirs);
  if (ours.is_default() || theirs_default) return ours.is_default() == theirs_default;
  if (ours.kind == VtColor::Kind::Indexed)
    return VTERM_COLOR_IS_INDEXED(&theirs) && theirs.indexed.idx == ours.index();
  return VTERM_COLOR_IS_RGB(&theirs) && theirs.rgb.red == ours.r && theirs.rgb.green == ours.g &&
         theirs.rgb.blue == ours.b;
}

std::string describe(const VtColor& c) {
  if (c.is_default()) return "default";
  if (c.kind == VtColor::Kind::Indexed) return fmt::format("#{}", c.index());
  return fmt::format("rgb({},{},{})", c.r, c.g, c.b);
}

std::string describe(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return "default";
  if (VTERM_COLOR_IS_INDEXED(&c)) return fmt::format("#{}", c.indexed.idx);
  return fmt::format("rgb({},{},{})", c.rgb.red, c.rgb.green, c.rgb.blue);
}

std::string show(char32_t ch) { return ch < 0x7f && ch >= 0x20 ? fmt::format("'{}'", char(ch)) : fmt::format("U+{:04X}", unsigned(ch)); }

// Mismatches between the two screens, as readable lines.
std::vector<std::string> compare(const VtScreen& ours, const VtermOracle& theirs) {
  std::vector<std::string> diffs;
  bool shifted_before_cursor = false;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(theirs.screen, VTermPos{r, c}, &cell);
      if (cell.width > 1) {  // single-width cells here: the rest of the row is shifted
        if (r < int(ours.cursor_row) || (r == int(ours.cursor_row) && c < int(ours.cursor_col)))
          shifted_before_cursor = true;
        break;
      }
      const VtCell& mine = ours.grid[r].cells[c];
      const char32_t their_ch = cell.chars[0] == 0 ? U' ' : char32_t(cell.chars[0]);
      std::vector<std::string> what;
      if (mine.ch != their_ch) what.push_back(fmt::format("char {} vs {}", show(mine.ch), show(their_ch)));
      if (mine.ch == U' ' && their_ch == U' ') {
        // An erased cell keeps only the pen's background here; libvterm keeps the whole pen.
        if (!same_color(mine.bg, cell.bg, false)) what.push_back(fmt::format("bg of blank {} vs {}", describe(mine.bg), describe(cell.bg, false)));
        if (!what.empty()) diffs.push_back(fmt::format("cell {},{}:", r, c) + what[0]);
        continue;
      }
      if (mine.bold != bool(cell.attrs.bold)) what.push_back("bold");
      if (mine.italic != bool(cell.attrs.italic)) what.push_back("italic");
      if (mine.underline != (cell.attrs.underline != 0)) what.push_back("underline");
      if (mine.inverse != bool(cell.attrs.reverse)) what.push_back("inverse");
      if (mine.strike != bool(cell.attrs.strike)) what.push_back("strike");
      if (!same_color(mine.fg, cell.fg, true)) what.push_back("fg " + describe(mine.fg) + " vs " + describe(cell.fg, true));
      if (!same_color(mine.bg, cell.bg, false)) what.push_back("bg " + describe(mine.bg) + " vs " + describe(cell.bg, false));
      if (!what.empty()) {
        std::string line = fmt::format("cell {},{}:", r, c);
        for (auto& w : what) line += " " + w;
        diffs.push_back(line);
      }
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(theirs.vt), &pos);
  if (!shifted_before_cursor && (pos.row != int(ours.cursor_row) || pos.col != int(ours.cursor_col)))
    diffs.push_back(fmt::format("cursor {},{} vs {},{}", ours.cursor_row, ours.cursor_col, pos.row, pos.col));
  if (ours.alt_active != theirs.alt) diffs.push_back(fmt::format("alternate screen {} vs {}", ours.alt_active, theirs.alt));
  return diffs;
}

// Answers both emulators give, minus the secondary device attributes (different by design).
std::string comparable_replies(std::string replies) {
  for (std::size_t p; (p = replies.find("\x1b[>")) != std::string::npos;) {
    std::size_t e = replies.find('c', p);
    replies.erase(p, e == std::string::npos ? std::string::npos : e - p + 1);
  }
  return replies;
}

// The shortest prefix of `bytes` after which the screens differ (for the failure message).
std::size_t first_divergence(std::string_view bytes, std::size_t upto) {
  for (std::size_t n = 1; n <= upto; ++n) {
    VtScreen ours(kCols, kRows);
    VtermOracle theirs;
    ours.feed(bytes.substr(0, n));
    theirs.feed(bytes.substr(0, n));
    if (!compare(ours, theirs).empty()) return n;
  }
  return upto;
}

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += c == 0x1b ? std::string("\\e") : c < 0x20 ? fmt::format("^{}", char(c + 64)) : std::string(1, char(c));
  return out;
}

TEST(VtLibvtermDiff, RecordingsMatchCellByCell) {
  for (const auto& rec : vt_test::load_recordings()) {
    if (rec.name == "infocmp_walk") continue;  // compared capability by capability below
    SCOPED_TRACE(rec.name);
    VtScreen ours(kCols, kRows);
    VtermOracle theirs;
    const std::string_view bytes = rec.bytes;
    constexpr std::size_t checkpoint = 128;
    std::size_t fed_ours = 0;
    std::size_t chunk = 1;
    int reported = 0;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t next = std::min(bytes.size(), at + checkpoint);
      theirs.feed(bytes.substr(at, next - at));
      // Our side gets the same bytes in ragged chunks of 1 to 13 bytes.
      while (fed_ours < next) {
        const std::size_t n = std::min(chunk, next - fed_ours);
        ours.feed(bytes.substr(fed_ours, n));
        fed_ours += n;
        chunk = chunk % 13 + 1;
      }
      at = next;
      const auto diffs = compare(ours, theirs);
      if (!diffs.empty() && reported < 3) {
        ++reported;
        const std::size_t n = reported == 1 ? first_divergence(bytes, at) : at;
        std::string msg = fmt::format("after {} bytes, {} differences (first after byte {}: ...{}):", at,
                                      diffs.size(), n, printable(bytes.substr(n > 40 ? n - 40 : 0, std::min<std::size_t>(n, 40))));
        for (std::size_t i = 0; i < diffs.size() && i < 12; ++i) msg += "\n  " + diffs[i];
        ADD_FAILURE() << msg << "\nours:\n" << ours.screen_text();
      }
    }
    EXPECT_EQ(comparable_replies(ours.replies), comparable_replies(theirs.replies));
  }
}

// Each string capability of the walk, replayed alone on a screen full of coloured text with
// the cursor in the middle, so one capability's effect cannot hide or excuse another's.
TEST(VtLibvtermDiff, EveryXtermCapability) {
  std::string walk;
  for (const auto& rec : vt_test::load_recordings())
    if (rec.name == "infocmp_walk") walk = rec.bytes;
  ASSERT_FALSE(walk.empty());
  std::string setup = "\x1b[H";
  for (int r = 0; r < kRows; ++r) {
    setup += fmt::format("\x1b[{}mrow {:02} ", 31 + r % 7, r);
    setup += std::string(kCols - 7, char('a' + r % 26));
  }
  setup += "\x1b[m\x1b[12;21H";
  std::vector<std::string> differing;
  std::size_t count = 0;
  const std::string sep = "|\r\r\n";
  for (std::size_t at = 0; at < walk.size();) {
    std::size_t end = walk.find(sep, at);
    if (end == std::string::npos) end = walk.size();
    const std::string_view line = std::string_view(walk).substr(at, end - at);
    at = end + sep.size();
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name(line.substr(0, colon));
    const std::string_view cap = line.substr(colon + 1);
    ++count;
    VtScreen ours(kCols, kRows);
    VtermOracle theirs;
    ours.feed(setup);
    theirs.feed(setup);
    // Byte by byte on our side: every capability also split at every position.
    for (char b : cap) ours.feed(std::string_view(&b, 1));
    theirs.feed(cap);
    const auto diffs = compare(ours, theirs);
    const bool replies_differ = comparable_replies(ours.replies) != comparable_replies(theirs.replies);
    if (!diffs.empty() || replies_differ) {
      differing.push_back(name);
      if (!intended_capability_differences().contains(name)) {
        std::string msg = fmt::format("{} ({}):", name, printable(cap));
        for (std::size_t i = 0; i < diffs.size() && i < 6; ++i) msg += "\n  " + diffs[i];
        if (replies_differ) msg += fmt::format("\n  replies {} vs {}", printable(ours.replies), printable(theirs.replies));
        ADD_FAILURE() << msg;
      }
    }
  }
  EXPECT_GT(count, 150u);
  // The list of intended differences stays exact: a capability that now agrees leaves it.
  for (const auto& [name, why] : intended_capability_differences()) {
    EXPECT_NE(std::find(differing.begin(), differing.end(), name), differing.end())
        << name << " no longer differs from libvterm (" << why << ")";
  }
}

}  // namespace
}  // namespace calv
