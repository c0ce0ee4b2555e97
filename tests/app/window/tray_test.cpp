// The window's side of the tray: the menu model built from the data and the sessions, the
// tray's events turned into actions in the frame, and the close button hiding into the tray.
#include <chrono>

#include "app/commands.hpp"
#include "app/window/close_request.hpp"
#include "app/workspace/workspace_fixture.hpp"
#include "theme/icon_font.hpp"
#include "tray/tray_queue.hpp"

using namespace std::chrono_literals;

namespace calv::testing {
namespace {

// Kind and label of each item, one line each ("11 " for a separator).
std::vector<std::string> lines(const std::vector<TrayMenuItem>& menu) {
  // Flattens the menu so that one comparison covers order, kinds and labels together. Glyphs and
  // values aren't in these strings, so the tests check them by index.
  std::vector<std::string> out;
  for (const auto& it : menu) out.push_back(std::to_string(it.kind) + " " + it.label);
  return out;
}

Entry entry(std::uint64_t id, EntryKind kind, std::string name) {
  Entry e;
  e.id = id;
  e.kind = kind;
  e.name = std::move(name);
  return e;
}

// The embedded flag and the event queue are reached through free functions, not through the App,
// so they outlast a test's App. docked() and TearDown() therefore empty the queue, and TearDown()
// also clears the flag, to keep one test's state out of the next.
struct TrayMenu : WorkspaceFixture {
  // The App with the tray docked and the main window known, as a real window has them.
  App& docked() {
    App& a = started();
    a.tray.tray_state = TrayState::Docked;
    a.sessions.main_window_id = 0x4200001;
    // Drops events left from before, so that the next step applies just those the test pushes.
    take_tray_events();
    return a;
  }
  void TearDown() override {
    tray_embedded() = false;
    take_tray_events();
    WorkspaceFixture::TearDown();
  }
};

// A null data pointer is what marks the vault as locked: no entry, session, search or settings
// item is built. The first item is the toggle, whose label is empty here.
TEST_F(TrayMenu, LockedDataGivesOnlyTheToggleUnlockAndQuit) {
  App& a = started();
  const auto menu = build_tray_menu(nullptr, a.sessions.sessions, false);
  EXPECT_EQ(lines(menu), (std::vector<std::string>{"0 ", "11 ", "1 Déverrouiller le coffre…", "11 ", "8 Quitter"}));
  EXPECT_EQ(menu[0].glyph, glyph_text(glyph::app_window));
  EXPECT_EQ(menu[2].glyph, glyph_text(glyph::lock_open));
  EXPECT_EQ(menu[4].glyph, glyph_text(glyph::power));
}

// Favourites are sorted by name without regard to case and cut at eight; recents go by latest
// opening and are cut at five. An entry listed as a favourite is left out of the recents, while
// one that the cut dropped can still appear there. Folders and credentials are in neither section.
TEST_F(TrayMenu, FavouritesRecentsAndOpenSessionsInTheirSections) {
  App& a = started();
  Data d;
  // Ten favourite RDP entries named in reverse, one folder and one credential marked too.
  for (int i = 0; i < 10; ++i) {
    // Ids 100 to 109 get the names J down to A, so stored order is the reverse of the expected one
    // and only real sorting passes.
    Entry e = entry(100 + i, EntryKind::Rdp, std::string("Serveur ") + char('J' - i));
    e.favorite = true;
    d.entries.push_back(e);
  }
  d.entries[9].name = "serveur A";  // lower-cased comparison: "serveur a" first
  Entry folder = entry(1, EntryKind::Folder, "Aaa dossier");
  folder.favorite = true;
  folder.last_opened = 50;
  Entry cred = entry(2, EntryKind::Credential, "Aaa identifiant");
  cred.favorite = true;
  Entry tunnel = entry(3, EntryKind::Tunnel, "tunnel");
  // The oldest time of all: "Serveur J" (40), "web" (30) and three of the ssh entries (20) fill
  // the five places first.
  tunnel.last_opened = 10;
  Entry web = entry(4, EntryKind::Web, "web");
  web.last_opened = 30;
  web.favorite = false;
  d.entries.push_back(folder);
  d.entries.push_back(cred);
  d.entries.push_back(tunnel);
  d.entries.push_back(web);
  d.entries[0].last_opened = 40;  // "Serveur J": a favourite ranked tenth, so under "Récents"
  // With 60 it would lead the recents if favourites already shown weren't removed before the cut
  // at five.
  d.entries[5].last_opened = 60;  // "Serveur E": among the eight, not repeated
  for (std::uint64_t i = 0; i < 5; ++i) {
    // Five entries tie at 20 with three places left, so a stable sort must keep ssh 0, 1 and 2 and
    // drop 3 and 4.
    Entry r = entry(200 + i, EntryKind::Ssh, "ssh " + std::to_string(i));
    r.last_opened = 20;  // equal times keep their stored order
    d.entries.push_back(r);
  }
  Session& running = add_shell(0, "shell en cours");
  add_session(0, "session finie");  // no payload: ended
  const auto menu = build_tray_menu(&d, a.sessions.sessions, true);
  EXPECT_EQ(lines(menu), (std::vector<std::string>{
                             "0 ",
                             "11 ",
                             "9 Favoris",
                             "2 serveur A",
                             "2 Serveur B",
                             "2 Serveur C",
                             "2 Serveur D",
                             "2 Serveur E",
                             "2 Serveur F",
                             "2 Serveur G",
                             "2 Serveur H",
                             "11 ",
                             "9 Récents",
                             "2 Serveur J",
                             "2 web",
                             "2 ssh 0",
                             "2 ssh 1",
                             "2 ssh 2",
                             "11 ",
                             "9 Sessions ouvertes",
                             "3 shell en cours",
                             "11 ",
                             "4 Rechercher et se connecter…",
                             "5 Nouvelle entrée…",
                             "6 Paramètres",
                             "7 Verrouiller le coffre",
                             "11 ",
                             "8 Quitter",
                         }));
  // Index 3 is the first favourite, after the toggle, a separator and the heading. Its value is
  // the entry's id: "serveur A" was made with i = 9, hence 109.
  EXPECT_EQ(menu[3].value, 109u);
  EXPECT_EQ(menu[3].glyph, glyph_text(glyph::monitor));
  EXPECT_EQ(menu[14].glyph, glyph_text(glyph::globe));
  // For a session item the value is the session's id, not an entry's.
  EXPECT_EQ(menu[20].value, running.id);
  EXPECT_EQ(menu[20].glyph, glyph_text(glyph::terminal_window));
  EXPECT_EQ(menu[22].glyph, glyph_text(glyph::magnifying_glass));
  EXPECT_EQ(menu[25].glyph, glyph_text(glyph::lock));
  // Without a master password there is nothing to lock; without favourites, recents or
  // sessions their sections are left out.
  a.sessions.sessions.clear();
  const auto plain = build_tray_menu(&a.doc.data.value(), a.sessions.sessions, false);
  for (const auto& it : plain) EXPECT_NE(it.kind, tray_kind::lock);
  Data empty;
  // Data that is present but empty differs from null data: search, new entry and settings are
  // offered, and no unlock item.
  EXPECT_EQ(lines(build_tray_menu(&empty, a.sessions.sessions, false)),
            (std::vector<std::string>{"0 ", "11 ", "4 Rechercher et se connecter…", "5 Nouvelle entrée…",
                                      "6 Paramètres", "11 ", "8 Quitter"}));
}

// Publishing needs a docked icon and is paced by the test's clock, not by the number of frames: a
// new session stays out of the model until two seconds have passed.
TEST_F(TrayMenu, TheModelIsPublishedWhileDockedAndRefreshedEveryTwoSeconds) {
  App& a = started();
  // Clears any model published earlier, so the emptiness checked below comes from this App.
  publish_tray_menu({});
  shell->step();
  EXPECT_TRUE(take_tray_menu().empty());  // not docked: nothing published
  a.tray.tray_state = TrayState::Docked;
  shell->step();
  const auto first = take_tray_menu();
  ASSERT_FALSE(first.empty());
  Session& s = add_shell(0, "nouvelle session");
  shell->step();
  EXPECT_EQ(take_tray_menu(), first);  // within two seconds: the same model
  clock.advance(2s);
  shell->step();
  const auto again = take_tray_menu();
  EXPECT_TRUE(std::ranges::any_of(again, [&](const TrayMenuItem& it) {
    return it.kind == tray_kind::show_session && it.value == s.id && it.label == "nouvelle session";
  }));
}

// One step must drain the whole queue and apply it in the order pushed, including the events that
// lead to no action here. Order shows in the result: opening the entry and showing the older
// session both set the main view, and the later one wins.
TEST_F(TrayMenu, EventsBecomeActionsInOneFrameInOrder) {
  App& a = docked();
  Data& d = *a.doc.data;
  // An entry three folders deep, its folders collapsed.
  Entry f1 = entry(9001, EntryKind::Folder, "niveau 1");
  Entry f2 = entry(9002, EntryKind::Folder, "niveau 2");
  f2.parent = 9001;
  Entry f3 = entry(9003, EntryKind::Folder, "niveau 3");
  f3.parent = 9002;
  Entry deep = entry(9004, EntryKind::Command, "profond");
  deep.parent = 9003;
  deep.command = "/bin/true";
  d.entries.insert(d.entries.end(), {f1, f2, f3, deep});
  a.doc.dirty = true;
  // With nothing expanded beforehand, the three folder ids found later can only come from opening
  // the entry, which must walk up all its parents.
  a.nav.expanded.clear();
  shell->step();

  Session& earlier = add_session(0, "plus ancienne");
  push_tray_event(tray_kind::open_entry, 9004, nullptr);
  push_tray_event(tray_kind::show_session, earlier.id, nullptr);  // after the opening: shown last
  push_tray_event(tray_kind::settings, 0, nullptr);
  push_tray_event(tray_kind::search, 0, nullptr);
  push_tray_event(tray_kind::toggle, 0, nullptr);  // handled by the tray thread alone
  push_tray_event(tray_kind::unlock, 0, nullptr);
  push_tray_event(42, 0, nullptr);  // unknown: ignored
  // A leftover query and selection, so that the search event is seen to reset both and not merely
  // open the palette.
  a.command_palette.palette_query = "ancien";
  a.command_palette.palette_selection = 3;
  shell->step();
  EXPECT_TRUE(take_tray_events().empty());
  EXPECT_EQ(a.nav.expanded, (std::set<std::uint64_t>{9001, 9002, 9003}));
  // Showing the other session afterwards changes the main view but leaves the tree's selection on
  // the opened entry.
  EXPECT_EQ(a.nav.selected, std::optional<std::uint64_t>(9004));
  EXPECT_TRUE(std::ranges::any_of(a.sessions.sessions, [](const auto& s) { return s->entry_id == 9004; }));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(earlier.id));
  EXPECT_TRUE(a.settings_window.open);
  EXPECT_TRUE(a.command_palette.palette_open);
  EXPECT_TRUE(a.command_palette.palette_query.empty());
  EXPECT_EQ(a.command_palette.palette_selection, 0u);

  // A new entry opens the editor on an RDP entry.
  a.settings_window.open = false;
  push_tray_event(tray_kind::new_entry, 0, nullptr);
  shell->step();
  ASSERT_TRUE(a.dialogs.editor.editor.has_value());
  EXPECT_EQ(a.dialogs.editor.editor->kind, EntryKind::Rdp);
}

// An event pushed before docking must stay in the queue, not be taken and lost: the same event,
// pushed once, opens the settings in the first step after the state becomes Docked.
TEST_F(TrayMenu, EventsWaitWhileTheIconIsNotDocked) {
  App& a = started();
  take_tray_events();
  push_tray_event(tray_kind::settings, 0, nullptr);
  shell->step();
  EXPECT_FALSE(a.settings_window.open);
  a.tray.tray_state = TrayState::Docked;
  shell->step();
  EXPECT_TRUE(a.settings_window.open);
}

// All three conditions for hiding are set, so a quit sent through the ordinary close handling
// would hide the window. The event must set `quitting` and send a single Close, and the exit is
// checked after two further frames.
TEST_F(TrayMenu, QuitFromTheTrayEndsEvenWhenTheCloseButtonWouldHide) {
  App& a = docked();
  tray_embedded() = true;
  a.doc.data->settings.close_minimizes = true;
  a.doc.data->settings.close_to_tray = true;
  push_tray_event(tray_kind::quit, 0, nullptr);
  shell->step();
  EXPECT_TRUE(a.window.quitting);
  EXPECT_EQ(shell->count_commands<vc::Close>(), 1);
  shell->step();
  shell->step();
  EXPECT_TRUE(shell->exited());
  EXPECT_EQ(shell->count_commands<vc::Minimize>(), 0);
}

// close_minimizes decides first: when it is off the program closes, even with close_to_tray on.
// When it is on, hiding also needs close_to_tray and an embedded icon, else the window is
// minimised. Locked data never closes: it hides if the icon is embedded and minimises otherwise.
TEST_F(TrayMenu, TheCloseButtonHidesIntoTheTrayOnlyWhenAHostHoldsTheIcon) {
  struct Case {
    const char* name;
    bool minimizes, to_tray, embedded, locked;
    CloseOutcome want;
  };
  for (const Case& c : {
           Case{"close to tray", true, true, true, false, CloseOutcome::HideToTray},
           Case{"minimise chosen", true, false, true, false, CloseOutcome::Minimized},
           Case{"no tray host", true, true, false, false, CloseOutcome::Minimized},
           Case{"locked hides whatever the settings", false, false, true, true, CloseOutcome::HideToTray},
           Case{"locked without a host minimises", false, false, false, true, CloseOutcome::Minimized},
           Case{"close quits", false, true, true, false, CloseOutcome::Closes},
       }) {
    SCOPED_TRACE(c.name);
    App& a = docked();
    tray_embedded() = c.embedded;
    a.doc.data->settings.close_minimizes = c.minimizes;
    a.doc.data->settings.close_to_tray = c.to_tray;
    // The settings are part of the data, so this removes the two values just set as well; the
    // outcome then rests on `embedded` alone.
    if (c.locked) a.doc.data.reset();
    shell->step({ev::CloseRequested{}});
    EXPECT_EQ(shell->exited(), c.want == CloseOutcome::Closes);
    EXPECT_EQ(shell->count_commands<vc::Minimize>(), c.want == CloseOutcome::Minimized ? 1 : 0);
    EXPECT_EQ(a.tray.tray_hide_at.has_value(), c.want == CloseOutcome::HideToTray);
    if (c.want == CloseOutcome::HideToTray) {
      // The hide waits 100 ms, then the message goes out and the deadline is cleared.
      clock.advance(50ms);
      // At 50 ms the deadline must still stand; the next advance brings the total to 110 ms, past
      // the 100 ms wait.
      shell->step();
      EXPECT_TRUE(a.tray.tray_hide_at.has_value());
      clock.advance(60ms);
      shell->step();
      EXPECT_FALSE(a.tray.tray_hide_at.has_value());
      EXPECT_FALSE(shell->exited());
    }
    // The "close quits" case leaves an exited shell and the locked ones an App without data, so no
    // case may go on with the previous shell. `a` must not be used after this.
    shell.reset();
    tray_embedded() = false;
  }
}

}  // namespace
}  // namespace calv::testing
