// The sort-all and restore confirmations and the RustDesk login notice under the headless window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/dialogs/restore_confirm.hpp"
#include "launch/rustdesk_launch.hpp"
#include "widgets/harness.hpp"

namespace calv::testing {
namespace {

using SortAll = DialogsFixture;
using RustdeskNotice = DialogsFixture;

// The entry ids in stored order. The document must be loaded, since its data is dereferenced
// unchecked.
std::vector<std::uint64_t> order(const App& a) {
  std::vector<std::uint64_t> ids;
  for (const Entry& e : a.doc.data->entries) ids.push_back(e.id);
  return ids;
}

// Every way out but the confirming button must close the dialog and leave the entries as they
// were. The dialog is reopened for each case, as the previous one closed it.
TEST_F(SortAll, CancelCloseAndBackdropLeaveTheOrderAlone) {
  start_on(tree());
  const auto before = order(*app);
  struct Case {
    std::string name;
    std::function<void(SortAll&)> act;
  };
  // An ASSERT inside one of these lambdas leaves only the lambda, so after a missed click the loop
  // still runs the checks that follow. The point (6, 6) lies near the window's corner, outside the
  // card.
  const Case cases[] = {
      {"Annuler", [](SortAll& t) { ASSERT_TRUE(t.ui->click("Annuler")); }},
      {"Escape", [](SortAll& t) { t.ui->press_key(Key::Escape); }},
      {"backdrop", [](SortAll& t) { t.ui->click_at(Vec2{6, 6}); }},
      {"close button", [](SortAll& t) { ASSERT_TRUE(t.ui->click("Fermer Ranger par ordre alphabétique")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->dialogs.show_sort_all = true;
    settle();
    EXPECT_EQ(count("Ranger de A à Z", "bouton"), 2) << "registered twice";
    EXPECT_EQ(count("Annuler", "bouton"), 2);
    c.act(*this);
    EXPECT_FALSE(app->dialogs.show_sort_all);
    EXPECT_EQ(order(*app), before);
  }
  app->dialogs.show_sort_all = true;
  settle();
  ASSERT_TRUE(ui->click("Ranger de A à Z"));
  EXPECT_FALSE(app->dialogs.show_sort_all);
}

// The restore confirmation reports the person's decision; its buttons stay out of the list the
// AI reads, so only the person restores a copy.
TEST(RestoreConfirm, ReportsTheDecisionAndListsNoButtonForTheAi) {
  // A button gives a decision with closed unset; Escape and the backdrop give closed with no
  // decision. A caller therefore has to look at both fields to know that the dialog is finished.
  struct Case {
    std::string name;
    std::function<void(Harness&)> act;
    Decision decision;
    bool closed;
  };
  const Case cases[] = {
      {"Restaurer", [](Harness& h) { ASSERT_TRUE(h.driver->click("Restaurer")); }, Decision::Yes, false},
      {"Annuler", [](Harness& h) { ASSERT_TRUE(h.driver->click("Annuler")); }, Decision::No, false},
      {"Escape", [](Harness& h) { h.driver->press_key(Key::Escape); }, Decision::Undecided, true},
      {"backdrop", [](Harness& h) { h.driver->click_at(Vec2{6, 6}); }, Decision::Undecided, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, so no ImGui state passes from one to the next.
    Harness h;
    RestoreAnswer seen;
    bool open = true;
    // Runs once per frame. An undecided answer that is not closed means the dialog is still
    // waiting and is ignored; the first real answer is kept and stops the drawing, so a later
    // frame cannot overwrite it.
    h.client->dialogs = [&] {
      if (!open) return;
      RestoreAnswer a = show_restore_dialog("12/12/2026 à 08:30");
      if (a.decision != Decision::Undecided || a.closed) {
        seen = a;
        open = false;
      }
    };
    h.driver->frame();
    h.driver->frame();
    EXPECT_EQ(h.count("Fermer Restaurer une sauvegarde"), 1);
    // The sort-all dialog's buttons count 2 in the same kind of check; a count of 1 here shows
    // that the extra entry is absent.
    EXPECT_EQ(h.count("Restaurer", "bouton"), 1) << "the button's own entry only";
    EXPECT_EQ(h.count("Annuler", "bouton"), 1);
    c.act(h);
    h.driver->frame();
    EXPECT_FALSE(open);
    EXPECT_EQ(seen.decision, c.decision);
    EXPECT_EQ(seen.closed, c.closed);
  }
}

// Walks through the notice's buttons in one run. Opening RustDesk leaves the notice up whether or
// not the program starts, while retrying, closing and Escape remove it.
TEST_F(RustdeskNotice, ButtonsAndTheirEffects) {
  start_on(tree());
  // Puts the notice back, since several steps below close it. No session 42 was added, so a retry
  // has nothing to reopen.
  auto show = [&] {
    app->dialogs.rustdesk_login = RustdeskLogin{42, "Poste de Marie"};
    settle();
  };
  show();
  EXPECT_EQ(count("Fermer Connexion à un compte RustDesk nécessaire"), 1);
  EXPECT_EQ(count("Réessayer la connexion RustDesk", "bouton"), 1);
  EXPECT_EQ(count("Ouvrir RustDesk", "bouton"), 2);
  // "Ouvrir RustDesk" with a configured program that cannot start: the error shows, the
  // notice stays.
  app->doc.data->settings.rustdesk_path = (dir / "pas-de-rustdesk").string();
  ASSERT_TRUE(ui->click("Ouvrir RustDesk"));
  ASSERT_TRUE(app->dialogs.rustdesk_login);
  ASSERT_TRUE(app->window.status);
  // Only the beginning is compared; the reason that follows the colon is left open.
  EXPECT_TRUE(app->window.status->text.starts_with("Lancement de RustDesk impossible : "))
      << app->window.status->text;
  EXPECT_EQ(app->window.status->kind, StatusKind::Error);
  // A program that starts: no message.
  const auto fake = dir / "rustdesk-factice";
  {
    // The inner block closes the file before it is run: Linux refuses to execute a file still open
    // for writing, and the script's text might not be flushed yet.
    std::ofstream f(fake);
    f << "#!/bin/sh\nexit 0\n";
  }
  ::chmod(fake.c_str(), 0755);
  app->doc.data->settings.rustdesk_path = fake.string();
  // The error of the failed start is cleared first, otherwise it would still be there and the
  // check for no message would fail.
  app->window.status.reset();
  ASSERT_TRUE(ui->click("Ouvrir RustDesk"));
  EXPECT_FALSE(app->window.status);
  EXPECT_TRUE(app->dialogs.rustdesk_login);
  // "Réessayer" and "Fermer" close it (the session is gone: nothing to reopen).
  ASSERT_TRUE(ui->click("Réessayer"));
  EXPECT_FALSE(app->dialogs.rustdesk_login);
  show();
  ASSERT_TRUE(ui->click("Fermer"));
  EXPECT_FALSE(app->dialogs.rustdesk_login);
  show();
  ui->click_at(Vec2{6, 6});
  // Unlike the sort-all and restore confirmations, which a click on the backdrop closes.
  EXPECT_TRUE(app->dialogs.rustdesk_login) << "a click beside the card does not close it";
  ui->press_key(Key::Escape);
  EXPECT_FALSE(app->dialogs.rustdesk_login);
}

// Builds a small search path on disk in which the first candidates have the right name but cannot
// be run, so the lookup has to go past them.
TEST(RustdeskProgram, LookupOrder) {
  // The process id keeps test runs going on at the same time out of each other's folder; a
  // leftover from an earlier process with the same id is removed first.
  const auto dir = std::filesystem::temp_directory_path() / ("calv_rd_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  auto make = [](const std::filesystem::path& p, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // mode is set.
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), mode);
  };
  make(dir / "a" / "rustdesk", 0644);  // not executable: skipped
  make(dir / "b" / "rustdesk", 0755);
  std::filesystem::create_directories(dir / "c" / "rustdesk");  // a folder: skipped
  // The order is c, a, an empty element, then b. c offers a folder and a a file without the
  // execute bit, and the empty element must not end the search, so b, the last, supplies the
  // program.
  const std::string path = (dir / "c").string() + ":" + (dir / "a").string() + "::" + (dir / "b").string();
  EXPECT_EQ(find_in_path("rustdesk", path), std::optional<std::string>((dir / "b" / "rustdesk").string()));
  EXPECT_EQ(find_in_path("absent", path), std::nullopt);
  // An empty name finds nothing, even though the folders it would be joined to exist.
  EXPECT_EQ(find_in_path("", path), std::nullopt);
  // A configured program is taken as it stands, trimmed, not checked.
  EXPECT_EQ(find_rustdesk("  /opt/rd/rustdesk "), std::optional<RustDeskProgram>(RustDeskProgram{"/opt/rd/rustdesk", {}}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calv::testing
