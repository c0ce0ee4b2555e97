// The prompts a person answers while a connection waits, in the real program under a private
// Xvfb, in the dark and the light theme (kept as screenshots in the build folder): the access
// gate of a sensitive entry, answered with a reason typed with xdotool, and the ssh password
// prompt of an entry without a stored password, answered so that the remote shell runs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/sshd_server.hpp"
#include "support/program_window.hpp"
#include "support/xvfb.hpp"
#include "support/screen_pixels.hpp"
#include "support/screenshot.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace calv;
using calv::testing::run_capture;
using calv::testing::Screenshot;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::brightness;
using calv::testing::count_near;
using calv::testing::count_warm;
using calv::testing::ProgramWindow;
using calv::testing::TestXvfb;
using calv::testing::wait_for;

namespace {

// The theme's colours as the palette gives them: a dialog's card is the surface colour (the
// rest of the window lies under a darkening backdrop), its glyph in the dialog's accent.
constexpr Rgb kDarkSurface{0x1f, 0x23, 0x2a}, kLightSurface{0xff, 0xff, 0xff};
constexpr Rgb kDarkAccent{0x2f, 0x80, 0xed}, kLightAccent{0x1f, 0x6f, 0xd6};
// A dialog card is at least this many pixels of its surface colour (480 points wide).
constexpr int kCardPixels = 20000;

struct PromptsWindow : ProgramWindow {
  void SetUp() override { start_display("promptwin"); }
  // Each run starts from the file as written, without the copies of earlier runs' saves.
  void write_data(const Data& d) {
    std::filesystem::remove(data_file());
    ProgramWindow::write_data(d);
  }

  // Screenshots until a dialog card of the `surface` colour with a button in `accent` is drawn
  // with its fade-in over; kept as `png`. The card is then the one wide block of the exact
  // surface colour, about 480 points wide in the window's middle (the backdrop has darkened
  // the panels and cards of that colour around it).
  Screenshot dialog_shot(const Rect& r, Rgb surface, Rgb accent, const std::string& png) {
    return shoot_when(
        [&](const Screenshot& shot) {
          const Rect card = calv::testing::runs_box(shot, r, surface, 300, 3);
          return card.w > 350 && card.w < 800 && card.h > 150 && std::abs(card.cx() - r.cx()) < 40 &&
                 count_near(shot, card, surface, 3) > kCardPixels && count_near(shot, card, accent, 3) > 40;
        },
        "a dialog card in this theme's colours", png);
  }
  // A process descending from the program whose command line holds `text` (ssh's askpass
  // helper, started while a prompt waits).
  bool descendant_with(const std::string& text) {
    std::vector<pid_t> family{pid};
    std::string list = run_capture("ps -e -o pid=,ppid=,args=");
    std::vector<std::tuple<pid_t, pid_t, std::string>> procs;
    for (std::size_t at = 0; at < list.size();) {
      std::size_t end = list.find('\n', at);
      std::string one = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
      int p = 0, pp = 0, used = 0;
      if (std::sscanf(one.c_str(), " %d %d %n", &p, &pp, &used) >= 2) procs.emplace_back(p, pp, one.substr(used));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    for (std::size_t i = 0; i < family.size(); ++i)
      for (const auto& [p, pp, args] : procs)
        if (pp == family[i]) {
          if (args.find(text) != std::string::npos) return true;
          family.push_back(p);
        }
    return false;
  }
};


Data one_entry(const Entry& e, bool dark) {
  Data d;
  d.entries.push_back(e);
  d.next_id = e.id + 1;
  d.ui.hide_nav = true;
  d.settings.dark = dark;
  d.settings.reopen_sessions = true;
  d.last_session = Workspace{"Dernière session", {e.id}, std::nullopt, e.id, 1};
  return d;
}

// A sensitive entry reopened at start stops at the gate; both themes are kept as
// screenshots, and a reason typed in the light one opens the entry with a log line.
TEST_F(PromptsWindow, AccessGateInBothThemes) {
  Entry e;
  e.id = 1;
  e.kind = EntryKind::Ssh;
  e.name = "Serveur sensible";
  e.host = "127.0.0.1";
  e.port = 1;  // nothing listens: the opening after the gate fails at once
  e.username = "calvtest";
  e.sensitivity = 1;

  struct Theme {
    bool dark;
    const char* png;
    Rgb surface, accent;
  };
  double dark_light = 0, light_light = 0;
  for (const Theme t : {Theme{true, "gate_dark.png", kDarkSurface, kDarkAccent},
                        Theme{false, "gate_light.png", kLightSurface, kLightAccent}}) {
    SCOPED_TRACE(t.png);
    write_data(one_entry(e, t.dark));
    start_app();
    Window w = focus_window();
    ASSERT_GT(w.r.w, 400) << w.id;
    // The gate of a sensitive entry: its "Ouvrir" button in the accent colour, its shield
    // glyph in the warning colour (a critical one would be red).
    Screenshot shot = dialog_shot(w.r, t.surface, t.accent, t.png);
    const Rect card{w.r.x + w.r.w / 2 - 250, w.r.y + w.r.h / 2 - 150, 500, 300};
    EXPECT_GT(count_warm(shot, card), 20);
    (t.dark ? dark_light : light_light) = brightness(shot, w.r);
    if (t.dark) {
      EXPECT_EQ(stop_app(), 0);
      continue;
    }
    x("xdotool type --delay 40 'Controle des captures'");
    x("xdotool key Return");
    // The program saves the log line within a frame of writing it.
    EXPECT_TRUE(wait_for([&] { return logged("Accès sensible : Serveur sensible — motif : Controle des captures"); },
                         "the access logged with its reason"))
        << log_text();
    EXPECT_EQ(stop_app(), 0);
  }
  EXPECT_LT(dark_light + 60, light_light);
}

// An SSH entry without a stored password: ssh asks for it through the program, whose prompt
// is kept as a screenshot in both themes; the password typed with xdotool opens the remote
// shell, which then runs a typed line.
TEST_F(PromptsWindow, SshPasswordPromptInBothThemesThenTyped) {
  calv::test::SshdServer server;
  const std::string why = server.start();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(server.error, "");
  const fs::path out = folder_for_remote_user();

  Entry e;
  e.id = 1;
  e.kind = EntryKind::Ssh;
  e.name = "Serveur de test";
  e.host = "127.0.0.1";
  e.port = server.port;
  e.username = calv::test::SshdServer::kUser;
  e.extra_args = server.password_login_options();
  const std::string ssh_pattern = "'[s]sh.* -p " + std::to_string(server.port) + "'";

  struct Theme {
    bool dark;
    const char* png;
    Rgb surface, accent;
  };
  for (const Theme t : {Theme{true, "ssh_prompt_dark.png", kDarkSurface, kDarkAccent},
                        Theme{false, "ssh_prompt_light.png", kLightSurface, kLightAccent}}) {
    SCOPED_TRACE(t.png);
    Data d = one_entry(e, t.dark);
    d.settings.ssh_client = server.ssh_client();
    write_data(d);
    start_app();
    Window w = focus_window();
    ASSERT_GT(w.r.w, 400) << w.id;
    // ssh waits on its askpass helper (this program) while the prompt is on screen.
    ASSERT_TRUE(wait_for([&] { return descendant_with("'s password"); }, "ssh asking for the password"));
    dialog_shot(w.r, t.surface, t.accent, t.png);
    if (t.dark) {
      EXPECT_EQ(stop_app(), 0);
      EXPECT_TRUE(wait_for([&] { return run_capture("pgrep -f " + ssh_pattern).empty(); }, "the ssh client gone"));
      continue;
    }
    // The prompt's field has the keyboard: the password and Enter answer it.
    x("xdotool type --delay 40 '" + std::string(calv::test::SshdServer::kPassword) + "'");
    x("xdotool key Return");
    EXPECT_TRUE(wait_for([&] { return !descendant_with("'s password"); }, "the prompt answered"));
    // The pointer over the session's pane gives it the keys.
    x("xdotool mousemove --window " + w.id + " " + std::to_string(w.r.w * 2 / 3) + " " + std::to_string(w.r.h / 2));
    const std::string seen = typed_ssh_connection(out / "connexion.txt", "ssh_prompt_failed.png");
    ASSERT_FALSE(seen.empty()) << "the remote shell never ran the typed line (screen in ssh_prompt_failed.png)";
    EXPECT_EQ(seen.rfind("127.0.0.1 ", 0), 0u) << seen;
    shoot("ssh_prompt_answered.png");
    EXPECT_EQ(stop_app(), 0);
    EXPECT_TRUE(wait_for([&] { return run_capture("pgrep -f " + ssh_pattern).empty(); }, "the ssh client gone"));
  }
  server.stop();
}

}  // namespace
