// Recordings and text logs of real terminal output: a shell on a pseudo-terminal writes
// through both sinks, and captures made with script(1) go through the log's filter.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "session/record/record_files.hpp"

#include "session/record/record_sinks.hpp"
#include "session/record/recording.hpp"
#include "session/record/term_log.hpp"
#include "session/vt/vt_screen.hpp"
#include "session/term/term_util.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::slurp;

const char* const kCommands =
    "printf '\\033[1;31mrouge\\033[0m normal\\n'; "
    "printf '\\033]0;titre de la fenêtre\\007visible\\n'; "
    "for p in 25 50 75; do printf '%s %%\\r' $p; done; printf '100 %%\\n'; "
    "printf 'abc\\b\\bd\\n'; printf 'Élise\\n'";

// What the log keeps of those commands: a pseudo-terminal turns each line feed into CR LF.
const char* const kExpectedBody = "rouge normal\nvisible\n25 %\n50 %\n75 %\n100 %\nad\nÉlise\n";

TEST(RecordPty, ShellOutputGoesToTheRecordingAndTheLog) {
  TempDir dir;
  const SecretKey key(std::array<std::uint8_t, 32>{9, 8, 7});
  auto started = test::start(std::string(kCommands), 80, 24);
  ASSERT_TRUE(started.session);
  TermSession& s = *started.session;
  auto log = open_text_log_sink(dir.path, "Shell local", "sh");
  ASSERT_TRUE(log) << log.error();
  auto rec = create_recorder_sink(dir.path, "term", "Shell local", "sh", &key);
  ASSERT_TRUE(rec) << rec.error();
  (*rec)->resized(s.screen().cols, s.screen().rows);
  s.add_sink(std::move(*log));
  s.add_sink(std::move(*rec));
  ASSERT_TRUE(test::pump_until(s, *started.waker, [&] { return s.status().ended(); }, std::chrono::seconds(60)));

  fs::path enr, txt;
  for (const auto& e : fs::directory_iterator(dir.path)) (e.path().extension() == ".enr" ? enr : txt) = e.path();
  ASSERT_FALSE(enr.empty());
  ASSERT_FALSE(txt.empty());

  // The log: header, filtered body, trailer.
  const std::string log_text = slurp(txt);
  ASSERT_TRUE(log_text.starts_with("=== Shell local — sh — début ")) << log_text;
  const std::size_t body = log_text.find("===\n") + 4;
  const std::size_t trailer = log_text.rfind("\n=== fin ");
  ASSERT_NE(trailer, std::string::npos) << log_text;
  EXPECT_EQ(log_text.substr(body, trailer - body), kExpectedBody);

  // The recording replays into the same screen the session shows, and holds nothing in clear.
  const std::string raw = slurp(enr);
  EXPECT_EQ(raw.find("rouge"), std::string::npos);
  auto r = read_recording(enr, &key);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->header.encrypted);
  ASSERT_FALSE(r->events.empty());
  EXPECT_EQ(r->events[0].kind, 'r');
  VtScreen replay(80, 24);
  std::uint64_t last = 0;
  for (const RecordEvent& e : r->events) {
    EXPECT_GE(e.time_ms, last);
    last = e.time_ms;
    if (e.kind == 'o') replay.feed(e.data);
  }
  EXPECT_EQ(replay.screen_text(), s.screen().screen_text());
}

// Runs `command` under script(1) and returns what the program wrote to its terminal (the
// typescript without script's own first and last lines).
std::string capture(const fs::path& dir, const std::string& command) {
  const fs::path out = dir / "typescript";
  const std::string line = "script -q -e -c \"" + command + "\" " + out.string() + " </dev/null >/dev/null 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::string ts = slurp(out);
  const std::size_t start = ts.find('\n') + 1;
  const std::size_t end = ts.rfind("\nScript done");
  EXPECT_NE(end, std::string::npos);
  return ts.substr(start, end - start);
}

TEST(RecordPty, ScriptCapturesThroughTheFilter) {
  TempDir dir;
  struct Case {
    const char* command;
    std::string expect;
  };
  const Case cases[] = {
      {"printf '\\033[31mrouge\\033[0m \\033[1;4;38;5;200mvif\\033[m\\n'", "rouge vif\n"},
      {"printf '\\033]0;un titre\\033\\\\\\\\apres\\n'", "apres\n"},
      {"printf 'copie 10 %%\\r'; printf 'copie 60 %%\\r'; printf 'copie 100 %%\\n'", "copie 10 %\ncopie 60 %\ncopie 100 %\n"},
      {"printf 'mot de pasX\\bse\\n'", "mot de passe\n"},
      {"TERM=xterm tput bold; printf gras; TERM=xterm tput sgr0; printf '\\n'", "gras\n"},
  };
  for (const Case& c : cases) {
    const std::string raw = capture(dir.path, c.command);
    TermLogFilter whole;
    EXPECT_EQ(whole.filter(raw), c.expect) << c.command;
    // The same capture cut at every place gives the same text where no backspace is cut from
    // the byte it removes.
    if (raw.find('\b') != std::string::npos) continue;
    for (std::size_t k = 0; k <= raw.size(); ++k) {
      TermLogFilter f;
      std::string got = f.filter(std::string_view(raw).substr(0, k));
      got += f.filter(std::string_view(raw).substr(k));
      EXPECT_EQ(got, c.expect) << c.command << " cut at " << k;
    }
  }
}

}  // namespace
}  // namespace calv
