// The saved interface state taken into the navigation state at start.
#include "app/app_fixture.hpp"
#include "model/demo.hpp"

namespace calv::testing {
namespace {

// One row of the table: `saved` edits the interface state before it is written to disk, and
// `check` looks at the App started from that file. Both receive the same Data, so a check can name
// the entry ids its edit used.
struct UiCase {
  const char* name;
  std::function<void(UiState&, const Data&)> saved;
  std::function<void(const App&, const Data&)> check;
};

TEST_F(AppFixture, ApplyUiStateTakesSavedValuesAndMendsOutOfRangeOnes) {
  const std::vector<UiCase> cases = {
      {"nav and ribbon of 7 and 4 become 0",
       [](UiState& u, const Data&) { u.nav = 7; u.ribbon = 4; },
       [](const App& a, const Data&) { EXPECT_EQ(a.nav.nav_section, 0); EXPECT_EQ(a.nav.ribbon_tab, 0); }},
      {"nav and ribbon in range are kept",
       [](UiState& u, const Data&) { u.nav = 3; u.ribbon = 2; u.hide_nav = true; },
       [](const App& a, const Data&) {
         EXPECT_EQ(a.nav.nav_section, 3); EXPECT_EQ(a.nav.ribbon_tab, 2); EXPECT_FALSE(a.nav.nav_shown); }},
      {"unknown selection leaves nothing selected",
       [](UiState& u, const Data&) { u.selected = 999999; },
       [](const App& a, const Data&) { EXPECT_FALSE(a.nav.selected.has_value()); }},
      {"known selection is selected",
       [](UiState& u, const Data& d) { u.selected = d.entries[3].id; },
       [](const App& a, const Data& d) { EXPECT_EQ(a.nav.selected, d.entries[3].id); }},
      {"saved expanded set is taken exactly",
       [](UiState& u, const Data& d) { u.expanded = {d.entries[0].id, 424242}; },
       [](const App& a, const Data& d) {
         // Set equality: neither saved id is dropped, and no other folder is added as open.
         EXPECT_EQ(a.nav.expanded, (std::set<std::uint64_t>{d.entries[0].id, 424242})); }},
      {"only the seven import labels, and only non-empty paths",
       [](UiState& u, const Data&) {
         u.import_paths = {{"PuTTY", "/tmp/putty.reg"}, {"Remmina", ""}, {"Inconnu", "/x"}};
       },
       [](const App& a, const Data&) {
         // One of the three saved paths is left: "Remmina" goes for its empty path, "Inconnu" for
         // its label.
         EXPECT_EQ(a.nav.import_paths, (std::map<std::string, std::string>{{"PuTTY", "/tmp/putty.reg"}})); }},
      {"quick kind, transfer path and remote folders",
       [](UiState& u, const Data&) {
         u.quick_kind = EntryKind::Ssh; u.transfer_path = "/tmp/x.json"; u.sftp_dirs = {{5, "/srv"}};
       },
       [](const App& a, const Data&) {
         EXPECT_EQ(a.nav.quick_kind, EntryKind::Ssh); EXPECT_EQ(a.nav.transfer_path, "/tmp/x.json");
         EXPECT_EQ(a.nav.sftp_dirs, (std::map<std::uint64_t, std::string>{{5, "/srv"}})); }},
      {"empty transfer path keeps the documents default",
       [](UiState& u, const Data&) { u.transfer_path.clear(); },
       [](const App& a, const Data&) {
         // Only the end of the path is compared, since the folder in front of it depends on the
         // machine.
         EXPECT_TRUE(a.nav.transfer_path.ends_with("export-connexions.json")); EXPECT_EQ(a.nav.quick_kind, EntryKind::Rdp); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh data for each case, so one case's edits never reach the next.
    Data d = create_demo_data(clock);
    c.saved(d.ui, d);
    std::filesystem::remove(data_file());
    {
      // The inner block destroys the store before start() opens the same file.
      StoreOpen o = Store::open(data_file());
      ASSERT_TRUE(o.store.save(d).has_value());
    }
    start();
    c.check(*app, d);
    // Ends this case's window before the next round removes and rewrites its data file.
    shell.reset();
  }
}

}  // namespace
}  // namespace calv::testing

namespace calv::testing {
namespace {

TEST(PasswordReveal, MaskedAfterTheSettingsWholeSeconds) {
  using std::chrono::milliseconds;
  const Clock::Mono t0 = Clock::Mono{} + std::chrono::hours(1);
  struct Case {
    std::optional<std::uint32_t> setting;  // none: no data
    int shown_ms;
    // The limit itself already hides: a setting of 5 still shows at 4999 ms and masks at 5000.
    // Settings of 0 and 1000, like missing settings, all give 5 seconds, so 1000 is not cut to
    // some maximum.
    int hidden_ms;
  } cases[] = {{5, 4999, 5000}, {0, 4999, 5000}, {1000, 4999, 5000}, {10, 9999, 10000}, {std::nullopt, 4999, 5000}};
  for (const Case& c : cases) {
    Settings s;
    if (c.setting) s.view_password_seconds = *c.setting;
    const Settings* sp = c.setting ? &s : nullptr;
    NavState nav;
    nav.password_revealed = true;
    EXPECT_TRUE(update_password_reveal(nav, sp, t0));  // starts the time
    // Time runs from the first call, not the latest: if this call restarted it, only 1 ms would
    // have passed at the next one and the password would stay shown.
    EXPECT_TRUE(update_password_reveal(nav, sp, t0 + milliseconds(c.shown_ms)));
    EXPECT_TRUE(nav.password_revealed);
    EXPECT_FALSE(update_password_reveal(nav, sp, t0 + milliseconds(c.hidden_ms)));
    EXPECT_FALSE(nav.password_revealed);
    // The start is cleared with the flag, so no old time is left for a later reveal.
    EXPECT_FALSE(nav.reveal_started);
  }
}

}  // namespace
}  // namespace calv::testing
