// The screenshot demonstration mode: its environment readings, its start on demonstration
// data, and the capture at frame F.
#include <cstdlib>
#include <functional>

#include "app/app_fixture.hpp"
#include "app/screenshot/screenshot_env.hpp"
#include "app/workspace/layout_ops.hpp"
#include "support/wait.hpp"

namespace calv::testing {
namespace {

// Both number readers take a leading plus. The frame count must fit 32 unsigned bits: 4294967295
// is kept, while one more gives no value instead of wrapping to 0. An unset, empty or negative
// frame count also gives no value, which leaves the default to the caller.
TEST(ScreenshotEnv, Readings) {
  EXPECT_EQ(parse_shot_frames(std::string("+5")), 5u);
  EXPECT_EQ(parse_shot_frames(std::string("4294967295")), 4294967295u);
  EXPECT_EQ(parse_shot_frames(std::string("4294967296")), std::nullopt);
  EXPECT_EQ(parse_shot_frames(std::string("-1")), std::nullopt);
  EXPECT_EQ(parse_shot_frames(std::string("")), std::nullopt);
  EXPECT_EQ(parse_shot_frames(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_shot_hold(std::string("5")), 5.0);
  EXPECT_EQ(parse_shot_hold(std::string("+0.5")), 0.5);
  EXPECT_EQ(parse_shot_hold(std::string("abc")), std::nullopt);
  EXPECT_EQ(parse_shot_hold(std::string(".")), std::nullopt);
  // Page and kind names are read differently from the numbers: an unknown page gives category 0
  // and an unset kind gives Web, so the caller gets a usable value either way.
  EXPECT_EQ(shot_settings_page(std::string("security")), 5);
  EXPECT_EQ(shot_settings_page(std::string("autre")), 0);
  EXPECT_EQ(shot_quick_kind(std::string("ssh")), EntryKind::Ssh);
  EXPECT_EQ(shot_quick_kind(std::nullopt), EntryKind::Web);
}

TEST(ScreenshotEnv, RdpTargetTakesTheHostBeforeTheFirstColonAndAValidPortAfterIt) {
  struct Case {
    const char* text;
    const char* host;
    std::uint16_t port;
  };
  // The text is cut at the first colon, and whatever follows must be a port as a whole.
  // "hote:3390:1" leaves "3390:1", which is not a number, so the port falls back to 3389 while the
  // host stays "hote". 65535 is the largest port kept; 99999 is too big for 16 bits and the twenty
  // nines for 64 bits, and both fall back too.
  const Case cases[] = {
      {"192.0.2.5", "192.0.2.5", 3389},         {"hote:3390", "hote", 3390},
      {"hote:+3390", "hote", 3390},             {"hote:99999", "hote", 3389},
      {"hote:65535", "hote", 65535},            {"hote:", "hote", 3389},
      {"hote:+", "hote", 3389},                 {"hote:-1", "hote", 3389},
      {"hote:33a", "hote", 3389},               {"hote:3390:1", "hote", 3389},
      {"hote:99999999999999999999", "hote", 3389}, {":3390", "", 3390},
  };
  for (const Case& c : cases) {
    ShotTarget t = parse_shot_target(c.text);
    EXPECT_EQ(t.host, c.host) << c.text;
    EXPECT_EQ(t.port, c.port) << c.text;
  }
}

// The environment belongs to the whole process, so the variable is unset before the first reading
// and again at the end, or a later test would see this one's value.
TEST(ScreenshotEnv, TheDemonstrationPasswordComesFromTheEnvironment) {
  ::unsetenv("ZV_SHOT_PASSWORD");
  EXPECT_EQ(shot_password().view(), kDefaultShotPassword);
  EXPECT_EQ(kDefaultShotPassword.size(), 11u);
  ::setenv("ZV_SHOT_PASSWORD", "autre-mot", 1);
  EXPECT_EQ(shot_password().view(), "autre-mot");
  ::setenv("ZV_SHOT_PASSWORD", "\xff\xfe", 1);  // not UTF-8: as unset
  EXPECT_EQ(shot_password().view(), kDefaultShotPassword);
  ::unsetenv("ZV_SHOT_PASSWORD");
}

// Screenshot mode sets its view up once the FreeRDP lookup, a thread started with the window,
// has answered (an RDP opening would otherwise come after the view's own choices); the tests
// count frames from there.
App& lookup_answered(App& a) {
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns a reference. After a timeout the test therefore goes on and may fail further down
  // as well.
  EXPECT_TRUE(wait_until([&] { return a.sessions.freerdp.answer().has_value(); }));
  return a;
}

// Sets the screenshot variables for one test and clears every one of them after it.
struct ShotEnv {
  using Vars = std::vector<std::pair<const char*, const char*>>;
  // Clearing first removes values inherited from the caller's environment or left by another test.
  // The object has to exist before start() so that the mode finds the variables set.
  explicit ShotEnv(const Vars& vars = {}) {
    clear();
    for (const auto& [k, v] : vars) ::setenv(k, v, 1);
  }
  // As a destructor, this also runs when an ASSERT leaves the test early.
  ~ShotEnv() { clear(); }
  static void clear() {
    // A variable set through ShotEnv but absent from this list would stay set for the tests that
    // follow.
    for (const char* k : {"ZV_SHOT_VIEW", "ZV_SHOT_KIND", "ZV_SHOT_URL", "ZV_SHOT_PAGE", "ZV_SHOT_HOLD",
                          "ZV_SHOT_FRAMES", "ZV_SHOT_PASSWORD"})
      ::unsetenv(k);
  }
};

// Without a picture the first request comes at frame F, or at 120 when F is below the
// counter after the first frame; requests repeat every 120 frames and the window gives up
// once the counter passes F + 900.
TEST_F(AppFixture, ScreenshotModeWithoutAPictureAsksAgainThenGivesUp) {
  struct Case {
    const char* frames;
    std::uint32_t first_request;
    // The F that the mode works with, which the give-up frame and the number of requests are
    // computed from.
    std::uint32_t f;
  };
  // The counter already stands at 2 after the first frame, so 0 and 1 are never met and the first
  // request waits for 120. "+3" is met at 3, and "abc" is no number, so F takes its default of
  // 120.
  const Case cases[] = {{"0", 120, 0}, {"1", 120, 1}, {"+3", 3, 3}, {"abc", 120, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    ShotEnv env(ShotEnv::Vars{{"ZV_SHOT_FRAMES", c.frames}});
    App& a = lookup_answered(start(AppStart{(dir / "jamais.png").string(), false}));
    std::uint32_t first = 0;
    int requests_at_first = 0;
    ::testing::internal::CaptureStderr();
    // The bound ends the loop if the window never gives up. The longest case closes at 120 + 901 =
    // 1021, well below 2000.
    while (!shell->exited() && shell->frame_count() < 2000) {
      shell->step();
      // Zero in first means that no request has been seen yet. The counter and the number of
      // requests are taken in the same frame, so a double request there would show.
      if (!first && shell->screenshots_requested() > 0) {
        first = a.shot.shot_frame;
        requests_at_first = shell->screenshots_requested();
      }
    }
    // Taken before the ASSERT below, which could return from the test with the capture still
    // running.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, c.first_request);
    EXPECT_EQ(requests_at_first, 1);
    ASSERT_TRUE(shell->exited());
    // F + 901 is the first counter value past the limit of F + 900.
    EXPECT_EQ(a.shot.shot_frame, c.f + 901);
    // One request at F when F is reached, then one at every multiple of 120 above F.
    const int expected = (c.f >= 2 ? 1 : 0) + static_cast<int>((c.f + 900) / 120 - c.f / 120);
    // Worked through with integer division: F = 0 gives 0 + 7 - 0 = 7, F = 1 gives 0 + 7 - 0 = 7,
    // F = 3 gives 1 + 7 - 0 = 8, and F = 120 gives 1 + 8 - 1 = 8.
    EXPECT_EQ(shell->screenshots_requested(), expected);
    EXPECT_EQ(err, "screenshot: no image received\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "jamais.png"));
    shell.reset();
  }
}

// With a hold the window shows its state for that many seconds and quits without a picture;
// a hold that is not a number is ignored.
TEST_F(AppFixture, ScreenshotModeHoldsTheWindowThenClosesWithoutAPicture) {
  using namespace std::chrono_literals;
  {
    // F = 3 is set as well, to show that the hold wins: the frames below go past 3 and no picture
    // is requested.
    ShotEnv env(ShotEnv::Vars{{"ZV_SHOT_HOLD", "+5"}, {"ZV_SHOT_FRAMES", "3"}});
    lookup_answered(start(AppStart{(dir / "tenu.png").string(), false}));
    for (int i = 0; i < 10; ++i) shell->step();
    // The hold is measured on the fixture's clock, not in frames. 4.9 s is still inside the 5 s
    // hold; the 200 ms added below make 5.1 s and end it.
    clock.advance(4900ms);
    for (int i = 0; i < 10; ++i) shell->step();
    EXPECT_FALSE(shell->exited());
    clock.advance(200ms);
    shell->step();
    shell->step();
    EXPECT_TRUE(shell->exited());
    EXPECT_EQ(shell->screenshots_requested(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "tenu.png"));
    shell.reset();
  }
  {
    ShotEnv env(ShotEnv::Vars{{"ZV_SHOT_HOLD", "abc"}, {"ZV_SHOT_FRAMES", "3"}});
    lookup_answered(start(AppStart{(dir / "pris.png").string(), false}));
    while (shell->screenshots_requested() == 0 && shell->frame_count() < 10) shell->step();
    // The loop stops at frame 10, so a request here also shows that F = 3 was kept beside the
    // unreadable hold; the default of 120 would be out of reach.
    EXPECT_EQ(shell->screenshots_requested(), 1);
  }
}

// Without --screenshot the variables change nothing and no picture is ever asked for.
TEST_F(AppFixture, ScreenshotVariablesHaveNoEffectWithoutTheMode) {
  ShotEnv env(ShotEnv::Vars{{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "security"}, {"ZV_SHOT_FRAMES", "2"},
               {"ZV_SHOT_HOLD", "0"}});
  App& a = start();
  // 130 frames go past both the F = 2 set above and the default of 120, so a request at either
  // would be seen.
  for (int i = 0; i < 130; ++i) shell->step();
  EXPECT_FALSE(a.settings_window.open);
  EXPECT_EQ(shell->screenshots_requested(), 0);
  EXPECT_FALSE(shell->exited());
}

// Each view puts the window into its state in the first frame.
TEST_F(AppFixture, ScreenshotViewsSetUpTheirState) {
  struct Case {
    ShotEnv::Vars env;
    std::function<void(App&)> check;
  };
  // An empty name means no selection, and "?" a selected id that no entry has, so a stale
  // selection is not mistaken for none.
  auto selected_name = [](App& a) -> std::string {
    if (!a.nav.selected) return "";
    for (const Entry& e : a.doc.data->entries)
      if (e.id == *a.nav.selected) return e.name;
    return "?";
  };
  // Pairs are kept in session order, so comparing the lists checks the order as well as the ids
  // and names.
  auto session_names = [](App& a) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const auto& s : a.sessions.sessions) out.emplace_back(s->id, s->name);
    return out;
  };
  using Ids = std::vector<std::pair<std::uint64_t, std::string>>;
  const Ids mosaic{{900, "Serveur 1"}, {901, "Serveur 2"}, {902, "Serveur 3"}};
  const Case cases[] = {
      {{{"ZV_SHOT_VIEW", "overview"}}, [&](App& a) { EXPECT_FALSE(a.nav.selected); }},
      {{{"ZV_SHOT_VIEW", "folder"}}, [&](App& a) { EXPECT_EQ(selected_name(a), "Production"); }},
      {{{"ZV_SHOT_VIEW", "edit"}},
       [&](App& a) {
         // An ASSERT inside a check returns from the lambda only; the loop below still closes the
         // window and goes on to the next view.
         ASSERT_TRUE(a.dialogs.editor.editor);
         EXPECT_EQ(a.dialogs.editor.editor->id, *a.nav.selected);
       }},
      {{{"ZV_SHOT_VIEW", "light"}}, [&](App& a) { EXPECT_FALSE(a.doc.data->settings.dark); }},
      {{{"ZV_SHOT_VIEW", "view"}}, [&](App& a) { EXPECT_EQ(a.nav.ribbon_tab, 1); }},
      {{{"ZV_SHOT_VIEW", "tools"}}, [&](App& a) { EXPECT_EQ(a.nav.ribbon_tab, 2); }},
      {{{"ZV_SHOT_VIEW", "help"}}, [&](App& a) { EXPECT_TRUE(a.dialogs.show_shortcuts); }},
      {{{"ZV_SHOT_VIEW", "master"}}, [&](App& a) { EXPECT_TRUE(a.dialogs.master.open); }},
      {{{"ZV_SHOT_VIEW", "prompt"}},
       [&](App& a) {
         ASSERT_TRUE(a.dialogs.cred_prompt);
         EXPECT_EQ(a.dialogs.cred_prompt->entry.name, "Poste de recette");
       }},
      {{{"ZV_SHOT_VIEW", "rustdesk_alert"}},
       [&](App& a) {
         ASSERT_TRUE(a.dialogs.rustdesk_login);
         EXPECT_EQ(a.dialogs.rustdesk_login->text.size(), 8u);
       }},
      {{{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "data"}},
       [&](App& a) {
         EXPECT_TRUE(a.settings_window.open);
         EXPECT_EQ(static_cast<int>(a.settings_window.category), 6);
       }},
      {{{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "autre"}},
       [&](App& a) { EXPECT_EQ(static_cast<int>(a.settings_window.category), 0); }},
      // An RDP quick connection without a password asks for the credentials first.
      {{{"ZV_SHOT_VIEW", "quick"}, {"ZV_SHOT_KIND", "rdp"}, {"ZV_SHOT_URL", "192.0.2.7:3390"}},
       [&](App& a) {
         EXPECT_EQ(a.nav.quick_kind, EntryKind::Rdp);
         // The input keeps the text as given, while the prompt's entry below holds it split into
         // host and port.
         EXPECT_EQ(a.nav.quick_input, "192.0.2.7:3390");
         ASSERT_TRUE(a.dialogs.cred_prompt);
         EXPECT_EQ(a.dialogs.cred_prompt->entry.host, "192.0.2.7");
         EXPECT_EQ(a.dialogs.cred_prompt->entry.port, 3390);
       }},
      {{{"ZV_SHOT_VIEW", "quick"}},
       [&](App& a) {
         EXPECT_EQ(a.nav.quick_kind, EntryKind::Web);
         EXPECT_EQ(a.nav.quick_input, "");
         EXPECT_TRUE(a.sessions.sessions.empty());
       }},
      {{{"ZV_SHOT_VIEW", "terminal"}},
       [&](App& a) {
         EXPECT_EQ(session_names(a), (Ids{{999, "Diagnostic réseau"}}));
         EXPECT_EQ(a.sessions.sessions.front()->entry.command, "ipconfig");
         EXPECT_EQ(a.nav.main_view, MainView::of_session(999));
       }},
      {{{"ZV_SHOT_VIEW", "split"}},
       [&](App& a) {
         EXPECT_EQ(session_names(a), mosaic);
         EXPECT_EQ(a.sessions.sessions[1]->entry_kind, EntryKind::Ssh);
         EXPECT_EQ(a.nav.main_view, MainView::of_session(900));
         ASSERT_TRUE(a.mosaic.layout);
         // Four leaves but three session ids: one pane of the mosaic holds no session.
         EXPECT_EQ(collect_leaves(*a.mosaic.layout).size(), 4u);
         EXPECT_EQ(pane_leaf_ids(*a.mosaic.layout), (std::vector<std::uint64_t>{900, 901, 902}));
         EXPECT_FALSE(a.sessions.session_fullscreen);
       }},
      {{{"ZV_SHOT_VIEW", "immersive"}},
       [&](App& a) {
         EXPECT_EQ(session_names(a), mosaic);
         // The same three sessions as "split"; full screen is what tells the two views apart.
         EXPECT_TRUE(a.sessions.session_fullscreen);
       }},
      // Not a view: the demonstration data as loaded.
      {{{"ZV_SHOT_VIEW", "inconnue"}},
       [&](App& a) {
         EXPECT_EQ(selected_name(a), "Serveur applicatif 01");
         EXPECT_EQ(a.nav.ribbon_tab, 0);
         EXPECT_TRUE(a.sessions.sessions.empty());
       }},
  };
  for (const Case& c : cases) {
    ShotEnv env(c.env);
    // Every case must set ZV_SHOT_VIEW, since building a string from a null pointer is undefined.
    SCOPED_TRACE(std::string(std::getenv("ZV_SHOT_VIEW")));
    App& a = lookup_answered(start(AppStart{(dir / "vue.png").string(), false}));
    shell->step();
    c.check(a);
    shell.reset();
  }
}

TEST_F(AppFixture, ScreenshotModeCapturesAtFrameFAndCloses) {
  ::setenv("ZV_SHOT_FRAMES", "4", 1);
  ::unsetenv("ZV_SHOT_HOLD");
  ::setenv("ZV_SHOT_VIEW", "view", 1);
  // Neither folder exists beforehand, so reading the file back also shows that the capture creates
  // the missing parents.
  auto path = dir / "sous" / "dossier" / "shot.png";
  App& a = lookup_answered(start(AppStart{path.string(), false}));
  shell->step();
  EXPECT_EQ(a.nav.ribbon_tab, 1);
  EXPECT_EQ(a.shot.shot_frame, 2u);
  while (shell->screenshots_requested() == 0 && shell->frame_count() < 10) shell->step();
  // The loop stops in the frame that makes the request, so the counter still reads F.
  EXPECT_EQ(a.shot.shot_frame, 4u);
  RgbaImage img;
  img.width = 2;
  img.height = 2;
  // 2 × 2 pixels of 4 bytes each make 16 bytes, all set to 10.
  img.pixels.assign(16, 10);
  shell->supply_screenshot(img);
  shell->step();
  shell->step();
  EXPECT_TRUE(shell->exited());
  std::string png = read_file(path);
  // The PNG signature is 8 bytes long with the letters "PNG" at positions 1 to 3. The ASSERT also
  // protects substr, which throws when the string is shorter than its start position.
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  ::unsetenv("ZV_SHOT_FRAMES");
  ::unsetenv("ZV_SHOT_VIEW");
}

TEST_F(AppFixture, ScreenshotModeUsesDemoDataWithoutTouchingTheFolder) {
  App& a = lookup_answered(start(AppStart{std::string((dir / "shot.png").string()), true}));
  ASSERT_TRUE(a.doc.data.has_value());
  EXPECT_FALSE(a.doc.store.path().has_value());
  EXPECT_FALSE(a.ai.ai_enabled);  // --ai in screenshot mode does not start AI control
  EXPECT_FALSE(a.window.reopen_pending);
  ASSERT_TRUE(a.nav.selected.has_value());
  EXPECT_EQ(a.sessions.reachability.at(*a.nav.selected).state, Reachability::State::Reachable);
  EXPECT_EQ(a.sessions.reachability.at(*a.nav.selected).millis, 12u);
  for (const auto& e : a.doc.data->entries) {
    if (e.kind == EntryKind::Folder) {
      EXPECT_TRUE(a.nav.expanded.count(e.id)) << e.name;
    }
  }
  // The demonstration data lives in memory only: the store has no path, and nothing was written to
  // the data folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

// The page "assign" opens the assignment dialog on the demonstration data's selection.
TEST_F(AppFixture, ScreenshotModeAssignPageOpensTheDialog) {
  ::setenv("ZV_SHOT_VIEW", "assign", 1);
  App& a = lookup_answered(start(AppStart{std::string((dir / "shot.png").string()), false}));
  // The view is applied in this frame, so the variable may be unset only after it, and is unset
  // before the ASSERTs, which could return early.
  shell->step();
  ::unsetenv("ZV_SHOT_VIEW");
  ASSERT_TRUE(a.dialogs.assign);
  ASSERT_TRUE(a.nav.selected);
  EXPECT_TRUE(a.dialogs.assign->checked.contains(*a.nav.selected));
  // A further frame draws the dialog that the first one opened; its close button is then looked up
  // by label among the elements drawn.
  shell->step();
  bool drawn = false;
  for (const auto& e : a.drawn.ui_elements) drawn = drawn || e.label == "Fermer Attribuer des identifiants";
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace calv::testing
