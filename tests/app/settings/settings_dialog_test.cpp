// The settings window under the headless window, driven through the person's input (and the
// AI's virtual input where the guard is concerned): opened from the File menu, each category,
// values typed out of range and saved clamped, the sliders, the close button's choice, the
// monitoring switch, the security switches and their journal, the AI guard, and the restore of
// an automatic copy of the data file, plain and encrypted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/settings/settings_cards.hpp"
#include "app/settings/settings_controls.hpp"
#include "app/settings/settings_dialog.hpp"
#include "launch/program_probes.hpp"
#include "model/helpers.hpp"
#include "theme/icon_font.hpp"
#include "ui/dialog_frame.hpp"

namespace calv::testing {
namespace {

// Drives the settings window for the tests below. An ASSERT inside a void helper returns from that
// helper only: the test is marked failed but goes on with its next line.
struct SettingsWindow : DialogsFixture {
  // Opens the window from the File menu and shows `category`.
  void open_settings(std::string_view category = "Apparence") {
    ASSERT_TRUE(ui->click("Fichier"));
    // A frame has to be drawn between the two clicks, so that the opened menu offers its item.
    shell->step();
    ASSERT_TRUE(ui->click("Paramètres…"));
    settle();
    ASSERT_TRUE(app->settings_window.open);
    ASSERT_TRUE(ui->click(category));
    settle();
  }
  // Turns the wheel over the page until the control is offered (controls scrolled out of the
  // page are not).
  void scroll_to(std::string_view label, std::string_view kind) {
    // At most 60 turns: 20 down, then 40 up. The upward part is twice as long, so it undoes the
    // downward travel and can still reach controls above the starting position.
    for (int i = 0; i < 60 && !ui->find(label, kind); ++i) {
      // The last row drawn gives a point that lies over the page, where the wheel has to act. It
      // is looked up again on each turn, since the rows move with the page.
      std::optional<UiElement> row;
      for (const UiElement& e : app->drawn.ui_elements)
        if (e.kind == "réglage" || e.kind == "interrupteur") row = e;
      ASSERT_TRUE(row) << "no row on the page";
      // Down the page first, then back up.
      const float turn = i < 20 ? -2.0f : 2.0f;
      // The move and the wheel go in one frame, so the wheel turns with the pointer already over
      // the row.
      ui->frame({ev::PointerMoved{row->rect.center()}, ev::Wheel{Vec2{0, turn}, {}}});
      shell->step();
    }
    ASSERT_TRUE(ui->find(label, kind)) << label;
  }
  // Clicks a number field (its row's controls): the field opens for typing with its text
  // selected; types `text` over it and presses Enter.
  void type_number(std::string_view row, std::string_view text, std::string_view kind = "réglage") {
    ASSERT_TRUE(ui->click(row, kind));
    // Two frames pass before the text is sent, to let the field open and select its old value.
    // Without the selection, the typed digits would mix with those already there.
    shell->step();
    shell->step();
    ui->type_text(text);
    ui->press_key(Key::Enter);
    shell->step();
  }
  // Reads the settings back from the data file and not from memory, after letting pending saves
  // finish. An unreadable file is recorded as a failure and default settings are returned, so the
  // caller can continue.
  Settings saved() {
    settle_saves(*app, *shell);
    std::optional<Data> d = read_back(data_file());
    EXPECT_TRUE(d.has_value());
    return d ? d->settings : Settings{};
  }
  // Returns a copy of the newest journal line, or an empty string for an empty journal. The data
  // must be open: this cannot be called once the document is locked.
  std::string last_log() const {
    const auto& log = app->doc.data->log;
    return log.empty() ? std::string() : log.back().text;
  }
};

TEST_F(SettingsWindow, OpensFromTheFileMenuOnEachCategoryAndRemembersTheLastOne) {
  start_on(tree());
  open_settings();
  // The first row of each category's first card.
  const std::pair<std::string_view, std::string_view> pages[] = {
      {"Apparence", "Couleurs de l'interface"},
      {"Interface", "Fermer la fenêtre"},
      {"Bureau à distance", "Presse-papiers partagé"},
      {"Terminal, VNC et Web", "Client SSH"},
      {"Identifiants", "Identifiants par défaut"},
      {"Sécurité", "Mot de passe maître"},
      {"Données et réseau", "Exporter tout"},
  };
  // The pages are listed in the order of the category values, starting from 0. Adding or moving a
  // category means changing the table in the same way.
  int index = 0;
  for (const auto& [category, row] : pages) {
    SCOPED_TRACE(category);
    ASSERT_TRUE(ui->click(category, "bouton"));
    settle();
    EXPECT_EQ(static_cast<int>(app->settings_window.category), index++);
    EXPECT_TRUE(ui->find(row)) << row;
  }
  // Escape closes it; opened again it shows the category chosen last.
  ui->press_key(Key::Escape);
  shell->step();
  EXPECT_FALSE(app->settings_window.open);
  // This row belongs to the last page visited, so it serves as the witness: absent once the window
  // is closed, present again when it reopens on the same page.
  EXPECT_FALSE(ui->find("Exporter tout"));
  ASSERT_TRUE(ui->click("Fichier"));
  shell->step();
  ASSERT_TRUE(ui->click("Paramètres…"));
  settle();
  EXPECT_TRUE(ui->find("Exporter tout"));
  // The credential list offers the tree's credential entry; the vault card is empty.
  ASSERT_TRUE(ui->click("Identifiants", "bouton"));
  settle();
  EXPECT_TRUE(ui->find("Mots de passe gardés ailleurs", "réglage"));
}

// Each value is checked twice, in memory and in the saved file, so a clamp applied to only one of
// them would be noticed.
TEST_F(SettingsWindow, NumbersTypedOutOfRangeAreSavedClamped) {
  Data d = tree();
  d.settings.files_keep_days = 0;  // a hand-edited file
  start_on(d);
  open_settings("Sécurité");
  // Shown once, the stored 0 is brought into the range and saved.
  EXPECT_EQ(app->doc.data->settings.files_keep_days, 1u);
  EXPECT_EQ(saved().files_keep_days, 1u);
  // The member pointer names the setting behind the row, which lets one loop check different
  // fields in both the live settings and the saved ones.
  struct Case {
    std::string_view row;
    std::string_view typed;
    std::uint32_t Settings::*field;
    std::uint32_t stored;
  };
  // Zero is accepted for the clipboard delay, but becomes 1 for the displayed password and the
  // journal. Neighbouring cases on one field expect different results, so a value left by the
  // previous case cannot pass: the journal goes 1, 3650, then 1 again for "-5".
  const Case security[] = {
      {"Effacer le presse-papiers après", "0", &Settings::clipboard_clear_seconds, 0},
      {"Effacer le presse-papiers après", "999", &Settings::clipboard_clear_seconds, 300},
      {"Masquer un mot de passe affiché après", "0", &Settings::view_password_seconds, 1},
      {"Conserver le journal d'activité", "0", &Settings::log_keep_days, 1},
      {"Conserver le journal d'activité", "5000", &Settings::log_keep_days, 3650},
      {"Conserver le journal d'activité", "-5", &Settings::log_keep_days, 1},
      {"Place maximale", "5", &Settings::files_max_mb, 10},
      {"Place maximale", "200000", &Settings::files_max_mb, 100000},
      {"Place maximale", "750", &Settings::files_max_mb, 750},
  };
  for (const Case& c : security) {
    SCOPED_TRACE(std::string(c.row) + " ← " + std::string(c.typed));
    scroll_to(c.row, "réglage");
    type_number(c.row, c.typed);
    EXPECT_EQ(app->doc.data->settings.*c.field, c.stored);
    EXPECT_EQ(saved().*c.field, c.stored);
  }
  // The network card, at the bottom of its page.
  ASSERT_TRUE(ui->click("Données et réseau", "bouton"));
  settle();
  // The limits here are 50 and 30000: 10 rises to 50, 60000 drops to 30000, and 250 is kept as
  // typed.
  for (auto [typed, stored] : {std::pair<std::string_view, std::uint64_t>{"10", 50}, {"60000", 30000}, {"250", 250}}) {
    SCOPED_TRACE(typed);
    scroll_to("Délai du test de connexion", "réglage");
    type_number("Délai du test de connexion", typed);
    EXPECT_EQ(app->doc.data->settings.connect_timeout_ms, stored);
    EXPECT_EQ(saved().connect_timeout_ms, stored);
  }
}

// Unlike the number fields, which correct a stored value as soon as they are shown, a slider must
// leave it alone until the person drags it.
TEST_F(SettingsWindow, SlidersKeepAnOutOfRangeValueUntilMoved) {
  EXPECT_EQ(scale_percent(1.25f), 125);
  EXPECT_EQ(scale_percent(2.0f), 200);
  // 124 goes to the nearest step of 10, which is 120, while 200 is held to the upper end, 160. For
  // halves, 13.7 doubles to 27.4, rounds to 27 and gives 13.5.
  EXPECT_EQ(snap_to_step(124, 80, 160, 10), 120);
  EXPECT_EQ(snap_to_step(200, 80, 160, 10), 160);
  EXPECT_EQ(snap_to_half(13.7f, 8, 28), 13.5f);
  Data d = tree();
  d.settings.ui_scale = 2.0f;
  d.settings.term_font_size = 13.7f;
  start_on(d);
  open_settings("Apparence");
  // Several frames without input give the sliders the chance to write a clamped or snapped value
  // back, which they must not do.
  for (int i = 0; i < 5; ++i) shell->step();
  EXPECT_EQ(app->doc.data->settings.ui_scale, 2.0f) << "shown at 160 %, kept until moved";
  EXPECT_EQ(app->doc.data->settings.term_font_size, 13.7f);
  EXPECT_EQ(saved().ui_scale, 2.0f);
  EXPECT_EQ(saved().term_font_size, 13.7f);
  scroll_to("Police du terminal", "réglage");
  ASSERT_TRUE(ui->drag("Police du terminal", Vec2{30, 0}, "réglage"));
  settle();
  const float font = app->doc.data->settings.term_font_size;
  EXPECT_NE(font, 13.7f);
  // A multiple of one half becomes a whole number when doubled. Halves are exact in floating
  // point, so strict equality can be used.
  EXPECT_EQ(font * 2, std::round(font * 2)) << font;
  EXPECT_EQ(saved().term_font_size, font);
  scroll_to("Taille de l'interface", "réglage");
  ASSERT_TRUE(ui->drag("Taille de l'interface", Vec2{-30, 0}, "réglage"));
  settle();
  const float scale = app->doc.data->settings.ui_scale;
  // The drag starts from a stored 2.0, above the slider's range, and must bring the value inside
  // it.
  EXPECT_GE(scale, 0.8f);
  EXPECT_LT(scale, 2.0f);
  // Tenths are not exact in floating point, hence the tolerance here, where the font size needed
  // none.
  EXPECT_NEAR(scale * 10, std::round(scale * 10), 1e-4) << scale;
  EXPECT_EQ(saved().ui_scale, scale);
}

TEST_F(SettingsWindow, TheCloseButtonsChoiceMapsOntoItsTwoSettings) {
  // The first flag decides before the second: with it off the choice is 2, even though the tray
  // flag is set. With it on, the tray flag selects between 0 and 1.
  EXPECT_EQ(close_choice(false, true), 2);
  EXPECT_EQ(close_choice(true, true), 0);
  EXPECT_EQ(close_choice(true, false), 1);
  Data d = tree();
  // This starting pair makes the first click change both flags: the taskbar choice has to turn
  // minimizing on and the tray off.
  d.settings.close_minimizes = false;
  d.settings.close_to_tray = true;
  start_on(d);
  open_settings("Interface");
  // A reference to the live settings, so each check after a click sees the new value without
  // fetching it again. It holds only while the document's data is not replaced.
  const Settings& s = app->doc.data->settings;
  ASSERT_TRUE(ui->click("Barre des tâches", "choix"));
  shell->step();
  EXPECT_TRUE(s.close_minimizes);
  EXPECT_FALSE(s.close_to_tray);
  ASSERT_TRUE(ui->click("Zone de notification", "choix"));
  shell->step();
  EXPECT_TRUE(s.close_minimizes);
  EXPECT_TRUE(s.close_to_tray);
  ASSERT_TRUE(ui->click("Quitte", "choix"));
  shell->step();
  EXPECT_FALSE(s.close_minimizes);
  EXPECT_FALSE(s.close_to_tray) << "Quitte also leaves the tray";
  EXPECT_FALSE(saved().close_minimizes);
  // A switch and a segmented choice of the same card.
  ASSERT_TRUE(ui->click("Compacte", "choix"));
  shell->step();
  EXPECT_EQ(s.session_bar, 1);
  ASSERT_TRUE(ui->click("Barre d'état", "interrupteur"));
  shell->step();
  EXPECT_FALSE(s.show_status_bar);
  EXPECT_EQ(saved().session_bar, 1);
  EXPECT_FALSE(saved().show_status_bar);
}

TEST_F(SettingsWindow, SwitchingMonitoringOnStartsAPassAtOnce) {
  Data d;  // nothing to probe
  start_on(d);
  open_settings("Données et réseau");
  scroll_to("Surveillance des serveurs", "interrupteur");
  // A pass that just started would keep the next one 5 minutes away.
  const Clock::Mono started = app->now() - std::chrono::minutes(1);
  // One minute ago is well inside the five-minute interval, so the timer would not start a pass
  // yet. With the pass flag cleared too, a pass seen after the click can only come from the
  // switch.
  app->housekeeping.monitor_started = started;
  app->housekeeping.monitor_pass = false;
  ASSERT_TRUE(ui->click("Surveillance des serveurs", "interrupteur"));
  EXPECT_TRUE(app->doc.data->settings.monitor);
  EXPECT_TRUE(app->housekeeping.monitor_pass);
  ASSERT_TRUE(app->housekeeping.monitor_started.has_value());
  // The start time must have moved as well, otherwise the interval would still be counted from the
  // older pass.
  EXPECT_GT(*app->housekeeping.monitor_started, started);
  EXPECT_TRUE(saved().monitor);
}

TEST_F(SettingsWindow, SecuritySwitchesAreJournalledEvenTheJournalsOwn) {
  start_on(tree());
  open_settings("Sécurité");
  scroll_to("Journal d'activité", "interrupteur");
  ASSERT_TRUE(ui->click("Journal d'activité", "interrupteur"));
  shell->step();
  EXPECT_FALSE(app->doc.data->settings.activity_log);
  // The line about switching the journal off is itself kept, so the journal shows where it stops.
  EXPECT_EQ(last_log(), "Paramètre de sécurité : Journal d'activité — désactivé");
  const std::size_t lines = log_size();
  app->log("Rien de plus");
  EXPECT_EQ(log_size(), lines) << "nothing is noted once the journal is off";
  scroll_to("Toujours enregistrer les entrées sensibles", "interrupteur");
  ASSERT_TRUE(ui->click("Toujours enregistrer les entrées sensibles", "interrupteur"));
  shell->step();
  // Security changes are noted even while the journal is off. Getting this line in must not leave
  // the journal switched on, which is checked just below. The line also uses another wording than
  // the switch's label.
  EXPECT_FALSE(app->doc.data->settings.record_sensitive);
  EXPECT_EQ(last_log(), "Paramètre de sécurité : Enregistrement forcé des entrées sensibles — désactivé");
  EXPECT_FALSE(app->doc.data->settings.activity_log) << "the journal stays off";
  ASSERT_TRUE(ui->click("Journal d'activité", "interrupteur"));
  shell->step();
  // Switching the journal on is noted too, so a gap in it has a line at both ends.
  EXPECT_EQ(last_log(), "Paramètre de sécurité : Journal d'activité — activé");
  // A plain switch of the card writes no line of its own.
  const std::size_t before = log_size();
  scroll_to("Copie dans le journal du système", "interrupteur");
  ASSERT_TRUE(ui->click("Copie dans le journal du système", "interrupteur"));
  shell->step();
  EXPECT_TRUE(app->doc.data->settings.log_syslog);
  EXPECT_EQ(log_size(), before);
  const Settings s = saved();
  EXPECT_TRUE(s.activity_log);
  EXPECT_FALSE(s.record_sensitive);
  EXPECT_TRUE(s.log_syslog);
}

// The guard judges the direction of a change and not the control used: the same switch is refused
// to the AI one way and accepted the other way. The person is free in both directions.
TEST_F(SettingsWindow, TheAiMayStrengthenButNotWeaken) {
  start_on(tree());
  open_settings("Sécurité");
  Settings& s = app->doc.data->settings;
  // Weakening: put back in the same frame, so the file never holds it.
  ai_click("Verrouiller à la sortie de veille");
  EXPECT_TRUE(s.lock_on_sleep);
  EXPECT_TRUE(saved().lock_on_sleep);
  EXPECT_EQ(last_log(),
            "Réglage de sécurité refusé à l'IA (elle peut renforcer, pas assouplir) : Verrouillage à la sortie de veille");
  // The refusal is journalled with the AI mark, which tells it apart from something the person
  // did.
  EXPECT_TRUE(app->doc.data->log.back().ai);
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text,
            "1 réglage(s) refusé(s) à l'IA : elle peut renforcer la sécurité, pas l'assouplir");
  // Here weakening means switching on, whereas for the lock above it meant switching off. The
  // guard therefore needs to know, for each setting, which value is the stricter one.
  scroll_to("L'IA peut voir et copier les mots de passe", "interrupteur");
  ai_click("L'IA peut voir et copier les mots de passe");
  EXPECT_FALSE(s.ai_allow_passwords);
  EXPECT_EQ(last_log(),
            "Réglage de sécurité refusé à l'IA (elle peut renforcer, pas assouplir) : IA : voir et copier les mots de "
            "passe");
  // Strengthening stays.
  scroll_to("Verrouillage automatique", "interrupteur");
  ai_click("Verrouillage automatique");
  // This change goes the stricter way, so it stays in memory and reaches the file.
  EXPECT_TRUE(s.auto_lock_on_idle);
  EXPECT_TRUE(saved().auto_lock_on_idle);
  scroll_to("L'IA peut voir et copier les mots de passe", "interrupteur");
  // The person may do what the AI may not.
  ASSERT_TRUE(ui->click("L'IA peut voir et copier les mots de passe", "interrupteur"));
  shell->step();
  EXPECT_TRUE(s.ai_allow_passwords);
  EXPECT_EQ(last_log(), "Paramètre de sécurité : IA : voir et copier les mots de passe — activé");
  EXPECT_FALSE(app->doc.data->log.back().ai);
  // The AI turning it off again is stricter: applied and journalled.
  scroll_to("L'IA peut voir et copier les mots de passe", "interrupteur");
  ai_click("L'IA peut voir et copier les mots de passe");
  EXPECT_FALSE(s.ai_allow_passwords);
  EXPECT_EQ(last_log(), "Paramètre de sécurité : IA : voir et copier les mots de passe — désactivé");
  EXPECT_TRUE(app->doc.data->log.back().ai);
  // Display settings are not guarded.
  ASSERT_TRUE(ui->click("Apparence", "bouton"));
  settle();
  ai_click("Clair");
  EXPECT_FALSE(s.dark);
  // Programs that receive passwords: a path the AI types is put back.
  ASSERT_TRUE(ui->click("Terminal, VNC et Web", "bouton"));
  settle();
  const std::optional<UiElement> field = ui->find("Client SSH", "réglage");
  ASSERT_TRUE(field);
  ai_click("Client SSH");
  shell->step();
  AiInputItem typed;
  // The text is queued as the AI's own input. Sent through the person's typing helper, it would
  // not exercise the guard.
  typed.events = {ev::Text{"-faux"}};
  app->ai.ai_input.push_back(AiInputItem::batch(std::move(typed.events)));
  shell->step();
  shell->step();
  // Both the live value and the file keep the old program, so the edited path is never what a
  // later session would start.
  EXPECT_EQ(s.ssh_client, "ssh");
  EXPECT_EQ(saved().ssh_client, "ssh");
}

// The data card's export buttons open their dialogs, and the credentials card's the
// assignment dialog; what only the person may start does nothing in a frame the AI drives.
TEST_F(SettingsWindow, ButtonsOpenTheirDialogsAndTheAiCannotStartExports) {
  start_on(tree());
  open_settings("Données et réseau");
  auto status = [&] { return app->window.status ? app->window.status->text : std::string(); };
  // The label is the icon's glyph, two spaces and the text. It must match the button exactly, or
  // neither click below finds it.
  const std::string export_all = glyph_text(glyph::upload_simple) + "  Exporter…";
  // The AI tries first, while no dialog is open: the empty state afterwards shows its click was
  // dropped, and the person's click on the same button then proves that the button works.
  ai_click(export_all);
  EXPECT_EQ(status(), "") << "dropped without a message";
  EXPECT_FALSE(app->transfer.export_all) << "the AI cannot start a whole-set export";
  ASSERT_TRUE(ui->click(export_all));
  settle();
  EXPECT_TRUE(app->transfer.export_all) << "the person's click opens the whole-set export";
  // Closed by clearing its state directly, so that the dialog does not cover the buttons clicked
  // next.
  app->transfer.export_all.reset();
  settle();
  scroll_to("Exporter en JSON", "bouton");
  ASSERT_TRUE(ui->click("Exporter en JSON"));
  settle();
  EXPECT_TRUE(app->transfer.show_transfer);
  EXPECT_FALSE(app->transfer.transfer_import) << "the JSON transfer opens in export mode";
  app->transfer.show_transfer = false;
  settle();
  ASSERT_TRUE(ui->click("Identifiants", "bouton"));
  settle();
  // The default credential's button opens the assignment dialog on the default target.
  ASSERT_TRUE(ui->click("Nouveau…"));
  settle();
  ASSERT_TRUE(app->dialogs.assign);
  // The same dialog can assign to different targets, so opening it is not enough: the scope must
  // be the default one.
  EXPECT_EQ(app->dialogs.assign->scope, AssignScope::Default);
  ui->press_key(Key::Escape);
  settle();
  EXPECT_FALSE(app->dialogs.assign);
  // The master password's button opens its dialog.
  ASSERT_TRUE(ui->click("Sécurité", "bouton"));
  settle();
  ASSERT_TRUE(ui->click("Définir…"));
  shell->step();
  EXPECT_TRUE(app->dialogs.master.open);
}

TEST_F(SettingsWindow, RestoresAnAutomaticCopyFromTheDataCard) {
  // Kept so that the number of entries can be compared with the restored file at the end.
  Data before = tree();
  start_on(before);
  // The first save of the run copies the file as it was; then the data changes.
  app->doc.data->entries.push_back(entry(50, EntryKind::Command, "Ajoutée après", std::nullopt));
  // The entry was added straight to the vector, past the app's own editing path, so the test
  // itself has to invalidate the entries and mark the document as changed. The save depends on
  // that mark.
  app->doc.entries.invalidate();
  app->doc.dirty = true;
  settle_saves(*app, *shell);
  ASSERT_TRUE(app->doc.store.first_copy().has_value());
  open_settings("Données et réseau");
  scroll_to("Restaurer…", "bouton");
  ASSERT_TRUE(ui->click("Restaurer…"));
  settle();
  ASSERT_TRUE(app->settings_window.pending_restore.has_value());
  // Escape cancels the restore and leaves the settings open; a further Escape closes them.
  ui->press_key(Key::Escape);
  shell->step();
  EXPECT_FALSE(app->settings_window.pending_restore.has_value());
  EXPECT_TRUE(app->settings_window.open);
  // Cancelling has to leave the data as it was, with the added entry still present.
  ASSERT_TRUE(find(50));
  scroll_to("Restaurer…", "bouton");
  ASSERT_TRUE(ui->click("Restaurer…"));
  settle();
  // The label without dots is the confirmation's button. The one with dots, clicked before, only
  // opens the question.
  ASSERT_TRUE(ui->click("Restaurer", "bouton"));
  shell->step();
  EXPECT_FALSE(find(50)) << "the copy's data replaced the current one";
  EXPECT_TRUE(find(kFolder));
  ASSERT_TRUE(app->window.status);
  // The middle of the message varies with the copy, so only its two ends are compared.
  EXPECT_TRUE(app->window.status->text.starts_with("Sauvegarde du "));
  EXPECT_TRUE(app->window.status->text.ends_with(" restaurée"));
  EXPECT_TRUE(app->settings_window.open);
  settle_saves(*app, *shell);
  ASSERT_TRUE(read_back(data_file()));
  // The restored data must also be in the file, without entry 50: a restore in memory alone would
  // be lost at the next start.
  EXPECT_EQ(read_back(data_file())->entries.size(), before.entries.size());
  // "Sauvegarder maintenant" saves, then copies.
  scroll_to("Sauvegarder maintenant", "bouton");
  ASSERT_TRUE(ui->click("Sauvegarder maintenant"));
  shell->step();
  EXPECT_EQ(app->window.status->text, "Sauvegarde du coffre créée");
}

// An encrypted copy cannot simply replace the open data as a plain one does: the file is put back,
// the document is locked and the settings close. The master password then opens what was restored.
TEST_F(SettingsWindow, RestoringAnEncryptedCopyLocksTheData) {
  start_on(tree(), std::string("mot de passe maître"));
  app->doc.data->entries.push_back(entry(50, EntryKind::Command, "Ajoutée après", std::nullopt));
  app->doc.dirty = true;
  settle_saves(*app, *shell);
  ASSERT_TRUE(app->doc.store.first_copy().has_value());
  open_settings("Données et réseau");
  scroll_to("Restaurer…", "bouton");
  ASSERT_TRUE(ui->click("Restaurer…"));
  settle();
  ASSERT_TRUE(ui->click("Restaurer", "bouton"));
  shell->step();
  // From here the document holds no data, so helpers that read it, such as last_log, must not be
  // called.
  EXPECT_FALSE(app->doc.data.has_value()) << "the lock screen asks for the copy's password";
  EXPECT_FALSE(app->settings_window.open);
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Sauvegarde restaurée : saisissez son mot de passe maître");
  auto opened = app->doc.store.unlock("mot de passe maître");
  ASSERT_TRUE(opened.has_value());
  // Entry 50 was added after the copy, so the count is back to that of the original tree.
  EXPECT_EQ(opened->entries.size(), tree().entries.size());
}

// Fake programs in a PATH of the test's own give the detection texts.
TEST(SettingsDetections, BrowserAndRustDeskFromPath) {
  // The process id keeps test runs going on at the same time in separate folders. Leftovers from
  // an earlier process with the same id are removed first.
  const std::filesystem::path bin =
      std::filesystem::temp_directory_path() / ("calv_settings_path_" + std::to_string(::getpid()));
  std::filesystem::remove_all(bin);
  std::filesystem::create_directories(bin / "a");
  std::filesystem::create_directories(bin / "b");
  auto program = [](const std::filesystem::path& p) {
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    // A freshly written file has no execute permission, which a program on PATH needs.
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  };
  const std::string path = (bin / "a").string() + ":" + (bin / "b").string();
  EXPECT_FALSE(find_chromium_browser(path).has_value());
  program(bin / "b" / "google-chrome");
  EXPECT_EQ(find_chromium_browser(path), (bin / "b" / "google-chrome").string());
  program(bin / "a" / "google-chrome");
  EXPECT_EQ(find_chromium_browser(path), (bin / "a" / "google-chrome").string()) << "the first folder's copy";
  // The name outranks the folder: chromium in the second folder wins over google-chrome in the
  // first. The folder order only decides between copies of the same name.
  program(bin / "b" / "chromium");
  EXPECT_EQ(find_chromium_browser(path), (bin / "b" / "chromium").string()) << "chromium comes first";

  const char* old_path = std::getenv("PATH");
  // Copied into a string before PATH is changed, because the pointer from getenv may no longer be
  // valid after setenv.
  const std::string kept = old_path ? old_path : "";
  ::setenv("PATH", path.c_str(), 1);
  // The RustDesk text depends on the machine as well as on PATH, so the text for a missing program
  // is only checked where the packaged one is absent.
  const bool packaged = std::filesystem::exists("/usr/share/rustdesk/rustdesk");
  if (!packaged) {
    EXPECT_TRUE(rustdesk_row_text("").starts_with("RustDesk n'est pas installé : téléchargez-le sur https://"))
        << rustdesk_row_text("");
  }
  program(bin / "b" / "rustdesk");
  EXPECT_EQ(rustdesk_row_text(""), "Utilisé : " + (bin / "b" / "rustdesk").string() +
                                       ". Le serveur (public par défaut, ou le vôtre) se règle dans RustDesk › "
                                       "Paramètres › Réseau.");
  // The spaces around a typed path are dropped, and the path is shown although no such program
  // exists.
  EXPECT_EQ(rustdesk_row_text("  /opt/rien/rustdesk "),
            "Utilisé : /opt/rien/rustdesk. Le serveur (public par défaut, ou le vôtre) se règle dans RustDesk › "
            "Paramètres › Réseau.")
      << "a typed path is taken as it is";
  ::setenv("PATH", kept.c_str(), 1);
  std::filesystem::remove_all(bin);
}

// The "Client" card of the remote-desktop page: FreeRDP found once, on a thread of its own.
struct RemoteDesktopClient : SettingsWindow {
  std::string dir;
  std::string saved_path;
  // PATH is reduced to one empty folder, so a FreeRDP installed on the machine cannot be found and
  // each test decides what the lookup sees. This happens before the window starts.
  void SetUp() override {
    SettingsWindow::SetUp();
    char tmpl[] = "/tmp/calv-freerdp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    if (const char* p = std::getenv("PATH")) saved_path = p;
    ::setenv("PATH", dir.c_str(), 1);
  }
  // PATH belongs to the whole process, so it is restored for the tests that follow before its
  // temporary folder is removed.
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    std::filesystem::remove_all(dir);
    SettingsWindow::TearDown();
  }
  // Shows the page until the detection has answered.
  void show_client_card() {
    open_settings("Bureau à distance");
    // The answer comes from another thread, so frames are run until it arrives. Checking the card
    // at once would depend on timing.
    ASSERT_TRUE(wait_until([&] {
      shell->step();
      return app->sessions.freerdp.answer().has_value();
    }));
    // More frames after the answer, so that the card is drawn with it.
    settle();
  }
};

TEST_F(RemoteDesktopClient, AFreeRdpThreeOnThePathIsShownWithItsPath) {
  // Never run: a program that would fail if it were.
  {
    std::ofstream(dir + "/xfreerdp3") << "#!/bin/sh\nexit 1\n";
  }
  std::filesystem::permissions(dir + "/xfreerdp3", std::filesystem::perms::owner_all);
  start_on(tree());
  show_client_card();
  // The outer optional tells whether the lookup has finished, the inner one whether it found a
  // program. Both must be checked before the double dereference.
  const std::optional<std::optional<FreeRdpProgram>> found = app->sessions.freerdp.answer();
  ASSERT_TRUE(found && *found);
  // The program prints no version, so the 3 must come from its file name.
  EXPECT_EQ(**found, (FreeRdpProgram{dir + "/xfreerdp3", 3}));
  EXPECT_EQ(freerdp_row_text(**found), "Version 3 détectée : " + dir + "/xfreerdp3");
  EXPECT_TRUE(ui->find("FreeRDP", "réglage"));
  EXPECT_FALSE(ui->find("FreeRDP introuvable"));
}

TEST_F(RemoteDesktopClient, WithoutFreeRdpTheInstallCommandIsCopied) {
  start_on(tree());
  show_client_card();
  // Emptied first, so that text left by something else cannot pass for the copied command.
  ImGui::SetClipboardText("");
  const Settings before = app->doc.data->settings;
  EXPECT_TRUE(ui->find("FreeRDP introuvable"));
  ASSERT_TRUE(ui->click("Copier la commande"));
  settle();
  const char* clip = ImGui::GetClipboardText();
  // A null clipboard is read as an empty string, which makes a failed copy show up as a mismatch
  // and not as a crash.
  EXPECT_EQ(std::string(clip ? clip : ""), "sudo apt install freerdp3-x11");
  // The button only copies: no setting changes and no status message appears.
  EXPECT_EQ(app->doc.data->settings, before);
  EXPECT_FALSE(app->window.status);
}

TEST(SettingsTexts, CopiesDestinationsAndRecordingDescriptions) {
  EXPECT_EQ(size_in_kib(0), 0u);
  // Sizes are rounded up, so a single byte counts as 1 and 1025 bytes as 2; only an empty file
  // gives 0.
  EXPECT_EQ(size_in_kib(1), 1u);
  EXPECT_EQ(size_in_kib(1024), 1u);
  EXPECT_EQ(size_in_kib(1025), 2u);
  Target t;
  t.kind = TargetKind::Folder;
  EXPECT_EQ(destination_status(t, false), "jamais envoyée");
  EXPECT_EQ(destination_status(t, true), "en cours…");
  // A time with last_ok still false means a failed attempt, while no time at all means never sent.
  // A copy in progress is reported before either.
  t.last = 1'700'000'000;
  t.last_msg = std::string(50, 'x');
  // The message is limited to 40 characters: 50 are cut to 39 plus the ellipsis, and exactly 40,
  // tried next, are kept whole.
  EXPECT_EQ(destination_status(t, false), "✗ échec le " + format_local_time(t.last) + " : " + std::string(39, 'x') + "…");
  t.last_msg = std::string(40, 'y');
  EXPECT_TRUE(destination_status(t, false).ends_with(std::string(40, 'y')));
  t.last_ok = true;
  EXPECT_EQ(destination_status(t, false), "✓ " + format_local_time(t.last));
  EXPECT_EQ(record_interval_text(3, false),
            "Vidéo : ffmpeg n'est pas installé sur ce poste, des images seront enregistrées à la place.");
  EXPECT_TRUE(record_interval_text(3, true).starts_with("Bureau à distance et VNC : vidéo complète"));
  // Values outside the known modes get a neighbour's text: 7 reads like 3 and 0 like 1. The second
  // pair also passes different ffmpeg flags, so that text does not depend on it.
  EXPECT_EQ(record_interval_text(7, false), record_interval_text(3, false));
  EXPECT_EQ(record_interval_text(0, true), record_interval_text(1, false));
  EXPECT_EQ(settings_page_height(500), 360);
  EXPECT_EQ(settings_page_height(1000), 600);
  EXPECT_EQ(settings_dialog_width(700), 640);
  EXPECT_EQ(settings_dialog_width(1200), 940);
}

}  // namespace
}  // namespace calv::testing
