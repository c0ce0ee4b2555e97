// Second oracle: tmux. Each recording (cut at several points) is written raw into a tmux pane
// of 80 x 24; the pane's text from `capture-pane -p` must equal our screen text row by row.
// tmux runs on its own socket in a temporary folder and is killed at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recordings.hpp"
#include "session/vt/vt_screen.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// capture-pane prints cells drawn with the DEC line-drawing set as the ASCII letters that
// selected them, where we hold the drawn character: both sides are brought to the letters.
std::string fold_line_drawing(const std::string& text) {
  static const std::pair<const char*, char> map[] = {
      {"\u25C6", '`'}, {"\u2592", 'a'}, {"\u00B0", 'f'}, {"\u00B1", 'g'}, {"\u2518", 'j'}, {"\u2510", 'k'},
      {"\u250C", 'l'}, {"\u2514", 'm'}, {"\u253C", 'n'}, {"\u23BA", 'o'}, {"\u23BB", 'p'}, {"\u2500", 'q'},
      {"\u23BC", 'r'}, {"\u23BD", 's'}, {"\u251C", 't'}, {"\u2524", 'u'}, {"\u2534", 'v'}, {"\u252C", 'w'},
      {"\u2502", 'x'}, {"\u2264", 'y'}, {"\u2265", 'z'}, {"\u03C0", '{'}, {"\u2260", '|'}, {"\u00A3", '}'},
      {"\u00B7", '~'}};
  std::string out = text;
  for (const auto& [from, to] : map) {
    const std::string f = from;
    for (std::size_t p; (p = out.find(f)) != std::string::npos;) out.replace(p, f.size(), 1, to);
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& raw) {
  const std::string text = fold_line_drawing(raw);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    at = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class TmuxServer {
 public:
  TmuxServer() {
    char tmpl[] = "/tmp/calv_vt_tmux_XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g default-size 80x24\nset -g history-limit 0\n";
    // A window that stays, so the server lives while recording windows come and go.
    run(fmt::format("tmux -S {} -f {} new-session -d -x 80 -y 24 -n keep 'sleep 600'", sock(), (dir_ / "tmux.conf").string()));
  }
  ~TmuxServer() {
    run(fmt::format("tmux -S {} kill-server 2>/dev/null", (dir_ / "sock").string()));
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The pane text after the bytes were written, raw, into a fresh 80 x 24 pane.
  std::string screen_after(const std::string& bytes, int index) {
    const fs::path file = dir_ / fmt::format("in{}.vt", index);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string sock = this->sock();
    const std::string chan = fmt::format("done{}", index);
    const std::string window = fmt::format("w{}", index);
    const std::string shell = fmt::format("stty raw -echo; cat {}; tmux -S {} wait-for -S {}; sleep 600", file.string(), sock, chan);
    run(fmt::format("tmux -S {} new-window -d -n {} \"{}\"", sock, window, shell));
    run(fmt::format("timeout 20 tmux -S {} wait-for {}", sock, chan));
    std::string text = run(fmt::format("tmux -S {} capture-pane -p -t :{}", sock, window));
    run(fmt::format("tmux -S {} kill-window -t :{}", sock, window));
    return text;
  }

 private:
  std::string sock() const { return (dir_ / "sock").string(); }
  fs::path dir_;
};

TEST(VtTmuxOracle, ScreenTextMatchesTmux) {
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed (scripts/packages-test.txt)";
  TmuxServer tmux;
  int index = 0;
  for (const auto& rec : vt_test::load_recordings()) {
    if (rec.name == "infocmp_walk") continue;  // compared capability by capability below
    // Cut points: a quarter, half, three quarters (each just after a line feed) and the end.
    std::vector<std::size_t> cuts;
    for (int q = 1; q <= 3; ++q) {
      std::size_t at = rec.bytes.find('\n', rec.bytes.size() * q / 4);
      if (at != std::string::npos) cuts.push_back(at + 1);
    }
    cuts.push_back(rec.bytes.size());
    for (std::size_t cut : cuts) {
      SCOPED_TRACE(fmt::format("{} cut at {}", rec.name, cut));
      const std::string prefix = rec.bytes.substr(0, cut);
      VtScreen ours(80, 24);
      ours.feed(prefix);
      const std::string theirs = tmux.screen_after(prefix, index++);
      EXPECT_EQ(split_lines(ours.screen_text()), split_lines(theirs));
    }
  }
}

// The walk over xterm-256color's string capabilities, one capability at a time on a screen
// full of text with the cursor in the middle (as in the libvterm comparison).
TEST(VtTmuxOracle, EveryXtermCapability) {
  ASSERT_EQ(std::system("command -v tmux >/dev/null"), 0) << "tmux is needed (scripts/packages-test.txt)";
  std::string walk;
  for (const auto& rec : vt_test::load_recordings())
    if (rec.name == "infocmp_walk") walk = rec.bytes;
  ASSERT_FALSE(walk.empty());
  std::string setup = "\x1b[H";
  for (int r = 0; r < 24; ++r) setup += fmt::format("row {:02} ", r) + std::string(73, char('a' + r % 26));
  setup += "\x1b[12;21H";
  // Capabilities whose result differs from tmux on purpose.
  static const std::string decstr = "DECSTR (CSI ! p) carries an intermediate byte and is dropped here; tmux resets and clears";
  static const std::map<std::string, std::string> intended = {
      {"is2", decstr},
      {"rs2", decstr},
      {"rep", "REP repeats the last printed character even after the cursor moved; tmux forgets it"},
  };
  TmuxServer tmux;
  int index = 0;
  std::vector<std::string> differing;
  const std::string sep = "|\r\r\n";
  for (std::size_t at = 0; at < walk.size();) {
    std::size_t end = walk.find(sep, at);
    if (end == std::string::npos) end = walk.size();
    const std::string line = walk.substr(at, end - at);
    at = end + sep.size();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    const std::string bytes = setup + line.substr(colon + 1);
    VtScreen ours(80, 24);
    ours.feed(bytes);
    const auto mine = split_lines(ours.screen_text());
    const auto theirs = split_lines(tmux.screen_after(bytes, index++));
    if (mine != theirs) {
      differing.push_back(name);
      if (!intended.contains(name)) ADD_FAILURE() << name << ": " << ::testing::PrintToString(mine) << "\nvs tmux\n" << ::testing::PrintToString(theirs);
    }
  }
  for (const auto& [name, why] : intended)
    EXPECT_NE(std::find(differing.begin(), differing.end(), name), differing.end()) << name << " now agrees with tmux (" << why << ")";
}

}  // namespace
}  // namespace calv
