// The credential-assignment dialog under the headless window, driven through the person's
// input path (and the AI's): opened from the entry card, the filter and "Tout cocher", the
// refusals with their texts, a new credential made once and given again, a folder, the
// default credential, removal giving entries back their own fields, the password never shown
// to the AI, and the typed password gone when the data locks.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "model/credentials.hpp"

namespace calv::testing {
namespace {

constexpr std::string_view kTitle = "Fermer Attribuer des identifiants";

struct AssignDialogTest : DialogsFixture {
  bool open_shown() const { return count(kTitle) == 1 && app->dialogs.assign.has_value(); }
  const AssignDialog& dlg() const { return *app->dialogs.assign; }
  std::string message() const { return dlg().message ? dlg().message->text : std::string(); }
  bool message_is_error() const { return dlg().message && dlg().message->error; }
  void type_into(std::string_view field, std::string_view text) {
    auto e = topmost(field, "champ");
    ASSERT_TRUE(e) << field;
    ui->click_at(e->rect.center());
    settle();
    ui->type_text(text);
    settle();
  }
  void clear_filter() {
    type_into("Filtrer", "");
    ui->press_key(Key::End);
    for (std::size_t i = 0; i < 12; ++i) {
      ui->press_key(Key::Backspace);
      shell->step();
    }
    settle();
    ASSERT_EQ(dlg().search, "");
  }
  // Opens the dialog on the selected entry, with the entry card's pencil or through the
  // dispatcher as the menus and the ribbon do.
  void open_on(std::optional<std::uint64_t> selected, bool from_card = false) {
    app->nav.selected = selected;
    settle();
    if (from_card) {
      click_topmost("Attribuer des identifiants");
    } else {
      app->dispatch(act::AssignCredentials{});
    }
    settle();
    ASSERT_TRUE(open_shown());
  }
  const Entry* named(std::string_view name) const {
    for (const Entry& e : app->doc.data->entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

TEST_F(AssignDialogTest, FilterCheckAllThenApplyToSeveralSessions) {
  start_on(tree());
  open_on(kPlain, true);
  EXPECT_EQ(dlg().checked, (std::set<std::uint64_t>{kPlain}));
  EXPECT_EQ(count("Les sessions cochées ci-dessous (1)", "choix"), 1);
  // The rows carry where each entry's credentials come from today.
  EXPECT_EQ(count("Serveur web", "interrupteur"), 1);
  EXPECT_EQ(count("Base critique", "interrupteur"), 1);

  // "prod" matches the folder path "Production" of three rows, not the critical entry at the
  // root; "Tout cocher" checks them only.
  type_into("Filtrer", "PROD");
  EXPECT_EQ(count("Base critique", "interrupteur"), 0);
  click_topmost("Tout cocher");
  settle();
  EXPECT_EQ(dlg().checked, (std::set<std::uint64_t>{kSensitive, kPlain, kSsh}));
  EXPECT_EQ(count("Les sessions cochées ci-dessous (3)", "choix"), 1);
  // Another filter, "Tout décocher": only "Outil" goes.
  clear_filter();
  type_into("Filtrer", "outil");
  click_topmost("Tout décocher");
  settle();
  EXPECT_EQ(dlg().checked, (std::set<std::uint64_t>{kSensitive, kSsh}));
  // A row's own check box, the filter emptied.
  clear_filter();
  click_topmost("Base critique");
  settle();
  EXPECT_EQ(dlg().checked, (std::set<std::uint64_t>{kSensitive, kCritical, kSsh}));

  const std::size_t before = log_size();
  click_topmost("Appliquer les identifiants");
  settle();
  ASSERT_TRUE(open_shown()) << "the dialog stays open";
  EXPECT_EQ(message(), "« Compte de service » attribué à 3 session(s)");
  EXPECT_FALSE(message_is_error());
  for (std::uint64_t id : {kSensitive, kCritical, kSsh}) EXPECT_EQ(find(id)->credential_id, kCred) << id;
  EXPECT_FALSE(find(kPlain)->credential_id);
  EXPECT_EQ(log_size(), before + 1);
  EXPECT_TRUE(logged("« Compte de service » attribué à 3 session(s)"));
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "« Compte de service » attribué à 3 session(s)");
  // The list says it at once, and the file holds it.
  EXPECT_EQ(assign_rows(*app->doc.data)[0].source, "Identifiant « Compte de service »");
  settle_saves(*app, *shell);
  auto saved = read_back(data_file());
  ASSERT_TRUE(saved);
  EXPECT_EQ(find_entry(*saved, kCritical)->credential_id, kCred);

  click_topmost("Fermer");
  settle();
  EXPECT_FALSE(app->dialogs.assign);
}

TEST_F(AssignDialogTest, RefusalsShowTheirTexts) {
  Data d;
  d.entries.push_back(entry(1, EntryKind::Ssh, "Seul", std::nullopt));
  d.next_id = 1;
  start_on(d);
  open_on(std::nullopt);
  // No credential entry yet: the form starts on a new one, "Identifiant existant" disabled.
  EXPECT_FALSE(dlg().use_existing);
  EXPECT_EQ(count("Identifiant existant", "choix"), 0);
  struct Step {
    std::string click;
    std::string message;
  };
  const Step steps[] = {
      {"Appliquer les identifiants", "Cochez au moins une session."},
      {"Retirer les identifiants", "Cochez au moins une session."},
  };
  for (const Step& s : steps) {
    click_topmost(s.click);
    settle();
    EXPECT_EQ(message(), s.message) << s.click;
    EXPECT_TRUE(message_is_error());
  }
  // A folder target with no folder in the tree: folder 0.
  ASSERT_TRUE(ui->click("Un dossier : tout son contenu en hérite", "choix"));
  settle();
  EXPECT_EQ(dlg().scope, AssignScope::Folder);
  EXPECT_EQ(dlg().folder, 0u);
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(message(), "Choisissez un dossier.");
  // The sessions again, checked, with no user name typed.
  ASSERT_TRUE(ui->click("Les sessions cochées ci-dessous (0)", "choix"));
  settle();
  click_topmost("Seul");
  settle();
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(message(), "Le nom d'utilisateur est obligatoire.");
  EXPECT_EQ(app->doc.data->entries.size(), 1u) << "nothing made";
  EXPECT_FALSE(app->doc.dirty);
}

TEST_F(AssignDialogTest, NewCredentialMadeOnceThenGivenAgain) {
  start_on(tree());
  open_on(kPlain);
  ASSERT_TRUE(ui->click("Nouvel identifiant", "choix"));
  settle();
  type_into("Utilisateur", "CORP\\alice");
  type_into("Mot de passe", "s3cret!");
  click_topmost("Appliquer les identifiants");
  settle();
  const Entry* made = named("CORP\\alice");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->username, "alice");
  EXPECT_EQ(made->domain, "CORP");
  EXPECT_EQ(made->password.view(), "s3cret!");
  const Entry* home = named("Identifiants");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(made->parent, home->id);
  EXPECT_EQ(find(kPlain)->credential_id, made->id);
  EXPECT_EQ(message(), "« CORP\\alice » attribué à 1 session(s)");
  EXPECT_TRUE(logged("Identifiant créé : CORP\\alice"));
  // The dialog now shows the new credential chosen, its password field emptied.
  EXPECT_TRUE(dlg().use_existing);
  EXPECT_TRUE(dlg().password.empty());
  EXPECT_EQ(count("Identifiant", "choix"), 1);
  const std::uint64_t id = made->id;
  const std::size_t entries = app->doc.data->entries.size();
  click_topmost("Serveur web");
  settle();
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(app->doc.data->entries.size(), entries) << "nothing made the second time";
  EXPECT_EQ(find(kSsh)->credential_id, id);
  EXPECT_EQ(message(), "« CORP\\alice » attribué à 2 session(s)");
}

TEST_F(AssignDialogTest, FolderDefaultAndRemovalLoseNothing) {
  Data d = tree();
  Entry& plain = d.entries[3];
  plain.username = "propre";
  plain.password.assign("le sien");
  start_on(d);
  // The folder target: chosen from the selection; its content inherits.
  open_on(kFolder);
  EXPECT_EQ(dlg().scope, AssignScope::Folder);
  EXPECT_EQ(count("Dossier", "choix"), 1) << "the folder's choice";
  // The choice of another credential through the combo: there is one, chosen already.
  click_topmost("Identifiant");
  settle();
  ASSERT_TRUE(ui->click("Compte de service  ·  svc", "menu"));
  settle();
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(message(), "Le dossier « Production » et son contenu utilisent « Compte de service »");
  EXPECT_EQ(find(kFolder)->credential_id, kCred);
  EXPECT_EQ(credential_source(*app->doc.data, *find(kSensitive)), CredentialSource::inherited(kFolder, kCred));
  // "Outil" keeps its own fields, which come first.
  EXPECT_EQ(credential_source(*app->doc.data, *find(kPlain)), CredentialSource::own());
  click_topmost("Retirer les identifiants");
  settle();
  EXPECT_EQ(message(), "Identifiants retirés du dossier « Production »");
  EXPECT_FALSE(find(kFolder)->credential_id);

  // Bound then unbound: an entry's own credentials come back untouched.
  ASSERT_TRUE(ui->click("Les sessions cochées ci-dessous (3)", "choix"));
  settle();
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(find(kPlain)->credential_id, kCred);
  click_topmost("Retirer les identifiants");
  settle();
  EXPECT_EQ(message(), "Identifiants retirés de 3 session(s)");
  EXPECT_FALSE(find(kPlain)->credential_id);
  ResolvedCredentials own = resolve_credentials(*app->doc.data, *find(kPlain));
  EXPECT_EQ(own.username, "propre");
  EXPECT_EQ(own.password.view(), "le sien");

  // The default credential, from the settings' preset: no removal offered.
  app->dispatch(act::AssignCredentials{std::pair{AssignScope::Default, std::uint64_t{0}}});
  settle();
  EXPECT_EQ(dlg().scope, AssignScope::Default);
  EXPECT_EQ(count("Retirer les identifiants"), 0);
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(message(), "« Compte de service » est maintenant l'identifiant par défaut");
  EXPECT_EQ(app->doc.data->settings.default_credential_id, kCred);
  ui->press_key(Key::Escape);
  settle();
  EXPECT_FALSE(app->dialogs.assign);
}

TEST_F(AssignDialogTest, TheAiNeverSeesTheNewPasswordNorSendsASensitiveOne) {
  Data d = tree();
  d.entries[5].sensitivity = 1;  // "Compte de service"
  start_on(d);
  open_on(kPlain);
  ASSERT_TRUE(ui->click("Nouvel identifiant", "choix"));
  settle();
  type_into("Mot de passe", "tapé");
  // The AI's click on the eye does nothing; the person's shows the password; a picture taken
  // for the AI masks it again.
  ai_click("Afficher / masquer");
  settle();
  EXPECT_FALSE(dlg().reveal);
  click_topmost("Afficher / masquer");
  settle();
  EXPECT_TRUE(dlg().reveal);
  app->hide_passwords_for_ai();
  EXPECT_FALSE(dlg().reveal);

  // The AI may not give the sensitive credential to an entry.
  ASSERT_TRUE(ui->click("Identifiant existant", "choix"));
  settle();
  ai_click("Appliquer les identifiants");
  settle();
  EXPECT_EQ(message(), "Identifiant sensible : seule la personne peut l'associer à une entrée");
  EXPECT_FALSE(find(kPlain)->credential_id);
  ASSERT_FALSE(app->doc.data->log.empty());
  EXPECT_EQ(app->doc.data->log.back().text, "Attribution d'identifiants refusée à l'IA (identifiant sensible)");
  EXPECT_TRUE(app->doc.data->log.back().ai);
  // It may create and give a credential of its own; the log marks it.
  ASSERT_TRUE(ui->click("Nouvel identifiant", "choix"));
  settle();
  type_into("Utilisateur", "robot");
  ai_click("Appliquer les identifiants");
  settle();
  EXPECT_EQ(message(), "« robot » attribué à 1 session(s)");
  EXPECT_EQ(app->doc.data->log.back().text, "« robot » attribué à 1 session(s)");
  EXPECT_TRUE(app->doc.data->log.back().ai);
  // The person may give the sensitive one.
  app->dialogs.assign->credential = kCred;
  click_topmost("Appliquer les identifiants");
  settle();
  EXPECT_EQ(find(kPlain)->credential_id, kCred);
  EXPECT_FALSE(app->doc.data->log.back().ai);
}

TEST_F(AssignDialogTest, LockingWipesTheTypedPasswordAndKeepsTheForm) {
  start_on(tree(), "maitre-mot");
  open_on(kPlain);
  ASSERT_TRUE(ui->click("Nouvel identifiant", "choix"));
  settle();
  type_into("Utilisateur", "alice");
  type_into("Mot de passe", "secret-tapé");
  ASSERT_EQ(dlg().password.view(), "secret-tapé");
  app->lock_vault();
  settle();
  ASSERT_FALSE(app->doc.data);
  ASSERT_TRUE(app->dialogs.assign) << "kept for after the unlock";
  EXPECT_TRUE(dlg().password.empty());
  EXPECT_EQ(dlg().username, "alice");
  EXPECT_EQ(count(kTitle), 0) << "not drawn over the lock screen";
}

}  // namespace
}  // namespace calv::testing
