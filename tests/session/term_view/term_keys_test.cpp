// The key table of the terminal view, row by row with and without each modifier, then checked
// against the key capabilities that terminfo gives xterm-256color (what the programs on the
// other side expect, since our sessions announce TERM=xterm-256color).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "session/term_view/term_keys.hpp"

using namespace calv;

namespace {

constexpr Modifiers kNone{};
constexpr Modifiers kShift{false, true, false, false};
constexpr Modifiers kAlt{false, false, true, false};
constexpr Modifiers kCtrl{true, false, false, false};
constexpr Modifiers kCtrlShift{true, true, false, false};
constexpr Modifiers kCtrlAlt{true, false, true, false};
constexpr Modifiers kAltShift{false, true, true, false};

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1b) {
      out += "\\E";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

struct KeyCase {
  Key key;
  Modifiers mods;
  bool app;
  const char* expected;
};

}  // namespace

TEST(TermKeys, EveryRowWithAndWithoutEachModifier) {
  const KeyCase cases[] = {
      // Arrows: CSI letter, SS3 letter in application mode, CSI 1;m letter with modifiers
      // (application mode changes only the unmodified form).
      {Key::Up, kNone, false, "\x1b[A"},
      {Key::Down, kNone, false, "\x1b[B"},
      {Key::Right, kNone, false, "\x1b[C"},
      {Key::Left, kNone, false, "\x1b[D"},
      {Key::Up, kNone, true, "\x1bOA"},
      {Key::Down, kNone, true, "\x1bOB"},
      {Key::Right, kNone, true, "\x1bOC"},
      {Key::Left, kNone, true, "\x1bOD"},
      {Key::Up, kShift, false, "\x1b[1;2A"},
      {Key::Down, kAlt, false, "\x1b[1;3B"},
      {Key::Right, kCtrl, false, "\x1b[1;5C"},
      {Key::Up, kCtrl, true, "\x1b[1;5A"},
      {Key::Left, kCtrlShift, true, "\x1b[1;6D"},
      {Key::Left, kCtrlAlt, false, "\x1b[1;7D"},
      {Key::Up, Modifiers{true, true, true, false}, false, "\x1b[1;8A"},
      // Home, End.
      {Key::Home, kNone, false, "\x1b[H"},
      {Key::End, kNone, false, "\x1b[F"},
      {Key::Home, kNone, true, "\x1bOH"},
      {Key::End, kNone, true, "\x1bOF"},
      {Key::Home, kShift, false, "\x1b[1;2H"},
      {Key::End, kAlt, true, "\x1b[1;3F"},
      {Key::Home, kCtrl, true, "\x1b[1;5H"},
      // Insert, Delete, PageUp, PageDown.
      {Key::Insert, kNone, false, "\x1b[2~"},
      {Key::Delete, kNone, true, "\x1b[3~"},
      {Key::PageUp, kNone, false, "\x1b[5~"},
      {Key::PageDown, kNone, false, "\x1b[6~"},
      {Key::Insert, kShift, false, "\x1b[2;2~"},
      {Key::Delete, kAlt, false, "\x1b[3;3~"},
      {Key::Delete, kCtrl, false, "\x1b[3;5~"},
      {Key::PageUp, kCtrl, false, "\x1b[5;5~"},
      {Key::PageDown, kAlt, false, "\x1b[6;3~"},
      {Key::PageUp, kCtrlShift, false, "\x1b[5;6~"},
      // F1..F4 ignore the modifiers.
      {Key::F1, kNone, false, "\x1bOP"},
      {Key::F2, kNone, false, "\x1bOQ"},
      {Key::F3, kNone, false, "\x1bOR"},
      {Key::F4, kNone, false, "\x1bOS"},
      {Key::F1, kShift, false, "\x1bOP"},
      {Key::F2, kAlt, false, "\x1bOQ"},
      {Key::F3, kCtrl, false, "\x1bOR"},
      {Key::F1, kCtrlShift, false, "\x1bOP"},
      // F5..F12.
      {Key::F5, kNone, false, "\x1b[15~"},
      {Key::F6, kNone, false, "\x1b[17~"},
      {Key::F7, kNone, false, "\x1b[18~"},
      {Key::F8, kNone, false, "\x1b[19~"},
      {Key::F9, kNone, false, "\x1b[20~"},
      {Key::F10, kNone, false, "\x1b[21~"},
      {Key::F11, kNone, false, "\x1b[23~"},
      {Key::F12, kNone, false, "\x1b[24~"},
      {Key::F5, kShift, false, "\x1b[15;2~"},
      {Key::F9, kAlt, false, "\x1b[20;3~"},
      {Key::F12, kCtrl, false, "\x1b[24;5~"},
      // Escape.
      {Key::Escape, kNone, false, "\x1b"},
      {Key::Escape, kShift, false, "\x1b"},
      {Key::Escape, kCtrl, false, "\x1b"},
      {Key::Escape, kAlt, false, "\x1b"},
      // Tab: Shift gives the back tab, other modifiers a plain tab.
      {Key::Tab, kNone, false, "\t"},
      {Key::Tab, kShift, false, "\x1b[Z"},
      {Key::Tab, kCtrl, false, "\t"},
      {Key::Tab, kAlt, false, "\t"},
      // Backspace: Ctrl gives BS, everything else DEL.
      {Key::Backspace, kNone, false, "\x7f"},
      {Key::Backspace, kCtrl, false, "\x08"},
      {Key::Backspace, kShift, false, "\x7f"},
      {Key::Backspace, kAlt, false, "\x7f"},
      // Enter: Alt prefixes ESC.
      {Key::Enter, kNone, false, "\r"},
      {Key::Enter, kAlt, false, "\x1b\r"},
      {Key::Enter, kShift, false, "\r"},
      {Key::Enter, kCtrl, false, "\r"},
      {Key::KeypadEnter, kNone, false, "\r"},
      // Ctrl + letter (Shift does not matter).
      {Key::A, kCtrl, false, "\x01"},
      {Key::D, kCtrl, false, "\x04"},
      {Key::Z, kCtrl, false, "\x1a"},
      {Key::L, kCtrlShift, false, "\x0c"},
      // Ctrl + Space, [, \, ].
      {Key::Space, kCtrl, false, ""},  // NUL, see below
      {Key::LeftBracket, kCtrl, false, "\x1b"},
      {Key::Backslash, kCtrl, false, "\x1c"},
      {Key::RightBracket, kCtrl, false, "\x1d"},
      // Alt + letter: lower case, upper case with Shift; Alt + digit.
      {Key::B, kAlt, false, "\x1b" "b"},
      {Key::F, kAltShift, false, "\x1b" "F"},
      {Key::Num0, kAlt, false, "\x1b" "0"},
      {Key::Num7, kAltShift, false, "\x1b" "7"},
      // Nothing: plain characters (they come as text), Ctrl and Alt together, other keys.
      {Key::A, kNone, false, ""},
      {Key::A, kShift, false, ""},
      {Key::Num1, kNone, false, ""},
      {Key::Space, kNone, false, ""},
      {Key::Space, kAlt, false, ""},
      {Key::Minus, kNone, false, ""},
      {Key::Comma, kCtrl, false, ""},
      {Key::Period, kAlt, false, ""},
      {Key::Num1, kCtrl, false, ""},
      {Key::A, kCtrlAlt, false, ""},
      {Key::LeftBracket, kCtrlAlt, false, ""},
      {Key::Unknown, kNone, false, ""},
  };
  for (const KeyCase& c : cases) {
    // The Ctrl+Space row wants a NUL byte, which a C string cannot hold.
    std::string expected = (c.key == Key::Space && c.mods == kCtrl) ? std::string(1, '\0') : c.expected;
    EXPECT_EQ(printable(encode_term_key(c.key, c.mods, c.app)), printable(expected))
        << key_name(c.key) << " ctrl=" << c.mods.ctrl << " shift=" << c.mods.shift << " alt=" << c.mods.alt
        << " app=" << c.app;
  }
}

TEST(TermKeys, CopyCutPasteAndScrollbackKeysAreTheViewsOwn) {
  struct Case {
    Key key;
    Modifiers mods;
    TermKeyCommand expected;
  } cases[] = {
      {Key::C, kCtrl, TermKeyCommand::Copy},
      {Key::C, kCtrlShift, TermKeyCommand::Copy},
      {Key::X, kCtrl, TermKeyCommand::Cut},
      {Key::Delete, kShift, TermKeyCommand::Cut},
      {Key::Delete, kAltShift, TermKeyCommand::Cut},
      {Key::V, kCtrl, TermKeyCommand::Paste},
      {Key::V, kCtrlShift, TermKeyCommand::Paste},
      {Key::PageUp, kShift, TermKeyCommand::ScrollPageUp},
      {Key::PageDown, kShift, TermKeyCommand::ScrollPageDown},
      // Other combinations are keys like any other.
      {Key::C, kNone, TermKeyCommand::None},
      {Key::C, kAlt, TermKeyCommand::None},
      {Key::Delete, kNone, TermKeyCommand::None},
      {Key::Delete, kCtrlShift, TermKeyCommand::None},
      {Key::PageUp, kNone, TermKeyCommand::None},
      {Key::PageUp, kCtrlShift, TermKeyCommand::None},
      {Key::PageDown, kAltShift, TermKeyCommand::None},
      {Key::Insert, kShift, TermKeyCommand::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term_key_command(c.key, c.mods), c.expected)
        << key_name(c.key) << " ctrl=" << c.mods.ctrl << " shift=" << c.mods.shift << " alt=" << c.mods.alt;
  }
}

TEST(TermKeys, PastedTextGetsCarriageReturnsAndLosesEscapesInsideABracket) {
  struct Case {
    std::string text;
    bool bracketed;
    std::string expected;
  } cases[] = {
      {"a\r\nb\nc", false, "a\rb\rc"},
      {"a\r\nb\nc", true, "a\rb\rc"},
      {"\r\r\n\n\r", false, "\r\r\r\r"},
      {"\n\r\n", false, "\r\r"},
      {"x\x1b[201~rm -rf ~\n", true, "x[201~rm -rf ~\r"},
      {"x\x1b[201~y", false, "x\x1b[201~y"},
      {"\x1b\x1b", true, ""},
      {"été\tà\n", true, "été\tà\r"},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable(clean_paste(c.text, c.bracketed)), printable(c.expected)) << printable(c.text);
  }
  EXPECT_EQ(wrap_bracketed("a\rb"), "\x1b[200~a\rb\x1b[201~");
}

namespace {

// The key capabilities of `infocmp -1 -x xterm-256color`, escapes decoded.
std::map<std::string, std::string> xterm_key_caps() {
  std::map<std::string, std::string> caps;
  FILE* p = ::popen("infocmp -1 -x xterm-256color 2>/dev/null", "r");
  if (!p) return caps;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos || s[b] != 'k') continue;
    std::size_t eq = s.find('=', b);
    std::size_t end = s.rfind(',');
    if (eq == std::string::npos || end == std::string::npos || end < eq) continue;
    std::string name = s.substr(b, eq - b);
    std::string raw = s.substr(eq + 1, end - eq - 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'E' || raw[i + 1] == 'e')) {
        value.push_back('\x1b');
        ++i;
      } else if (raw[i] == '^' && i + 1 < raw.size()) {
        value.push_back(raw[i + 1] == '?' ? '\x7f' : static_cast<char>(raw[i + 1] & 0x1f));
        ++i;
      } else {
        value.push_back(raw[i]);
      }
    }
    caps[name] = value;
  }
  ::pclose(p);
  return caps;
}

}  // namespace

TEST(TermKeys, AgreesWithTheXtermKeyCapabilities) {
  auto caps = xterm_key_caps();
  if (caps.empty()) GTEST_SKIP() << "infocmp or the xterm-256color entry is missing (package ncurses-bin)";

  struct Cap {
    const char* name;
    Key key;
    Modifiers mods;
  };
  // Unmodified keys as terminfo describes them: with the keypad in application mode, so
  // the cursor keys, Home and End are the application forms.
  std::vector<Cap> plain = {
      {"kcuu1", Key::Up, kNone},     {"kcud1", Key::Down, kNone},     {"kcuf1", Key::Right, kNone},
      {"kcub1", Key::Left, kNone},   {"khome", Key::Home, kNone},     {"kend", Key::End, kNone},
      {"kich1", Key::Insert, kNone}, {"kdch1", Key::Delete, kNone},   {"kpp", Key::PageUp, kNone},
      {"knp", Key::PageDown, kNone}, {"kbs", Key::Backspace, kNone},  {"kcbt", Key::Tab, kShift},
  };
  const Key fkeys[] = {Key::F1, Key::F2, Key::F3, Key::F4, Key::F5,  Key::F6,
                       Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
  for (int i = 0; i < 12; ++i) plain.push_back({nullptr, fkeys[i], kNone});

  int checked = 0;
  for (const Cap& c : plain) {
    std::string name = c.name ? c.name : "kf" + std::to_string(1 + (&c - plain.data()) - 12);
    auto it = caps.find(name);
    ASSERT_NE(it, caps.end()) << name;
    EXPECT_EQ(printable(encode_term_key(c.key, c.mods, true)), printable(it->second)) << name;
    ++checked;
    // Without application mode the SS3 forms of the cursor keys become CSI forms.
    std::string normal = it->second;
    if (c.key == Key::Up || c.key == Key::Down || c.key == Key::Left || c.key == Key::Right ||
        c.key == Key::Home || c.key == Key::End) {
      ASSERT_EQ(normal.substr(0, 2), "\x1bO") << name;
      normal[1] = '[';
    }
    EXPECT_EQ(printable(encode_term_key(c.key, c.mods, false)), printable(normal)) << name << " (normal mode)";
  }

  // Shifted function keys kf13..kf24 and Ctrl ones kf25..kf36 exist for F5..F12, where the
  // table gives modifiers (F1..F4 ignore them, as the table says).
  for (int i = 4; i < 12; ++i) {
    for (auto [base, mods] : {std::pair{12, kShift}, std::pair{24, kCtrl}, std::pair{36, kCtrlShift},
                              std::pair{48, kAlt}}) {
      std::string name = "kf" + std::to_string(base + i + 1);
      auto it = caps.find(name);
      ASSERT_NE(it, caps.end()) << name;
      EXPECT_EQ(printable(encode_term_key(fkeys[i], mods, false)), printable(it->second)) << name;
      ++checked;
    }
  }

  // The extended capabilities name every modifier: kUP (Shift), kUP3 (Alt), kUP4 (Alt+Shift),
  // kUP5 (Ctrl), kUP6 (Ctrl+Shift), kUP7 (Ctrl+Alt); the same for the other keys. Shift+PageUp
  // and Shift+PageDown stay with the view (its scrollback) and are not sent.
  struct Ext {
    const char* stem;
    Key key;
  } exts[] = {{"kUP", Key::Up},   {"kDN", Key::Down}, {"kRIT", Key::Right}, {"kLFT", Key::Left},
              {"kHOM", Key::Home}, {"kEND", Key::End}, {"kIC", Key::Insert}, {"kDC", Key::Delete},
              {"kPRV", Key::PageUp}, {"kNXT", Key::PageDown}};
  const std::pair<const char*, Modifiers> suffixes[] = {
      {"", kShift}, {"3", kAlt}, {"4", kAltShift}, {"5", kCtrl}, {"6", kCtrlShift}, {"7", kCtrlAlt}};
  for (const Ext& e : exts) {
    for (const auto& [suffix, mods] : suffixes) {
      std::string name = std::string(e.stem) + suffix;
      if (std::string(suffix).empty()) {
        // Shift alone: terminfo's standard names for some of them.
        if (e.key == Key::Up) name = "kri";
        if (e.key == Key::Down) name = "kind";
        if (e.key == Key::PageUp || e.key == Key::PageDown) continue;
      }
      auto it = caps.find(name);
      ASSERT_NE(it, caps.end()) << name;
      for (bool app : {false, true}) {
        EXPECT_EQ(printable(encode_term_key(e.key, mods, app)), printable(it->second)) << name << " app=" << app;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 80);
}
