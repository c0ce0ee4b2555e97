// The vault connection dialog "Coffre externe" under the headless window: the form of each
// kind, the login-method choice, saving and deleting (which unbinds the entries), the test
// line, cancelling with the secrets wiped, and AI frames that can change nothing.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include <fmt/format.h>

#include "support/closed_port.hpp"
#include "vaults/bitwarden.hpp"
#include "vaults/fake_bw.hpp"

namespace calv::testing {
namespace {

// Each test opens the dialog through open() and then reads app->dialogs.vault.edit, the working
// copy that exists while the dialog is open and is empty once it closes. Comparing that copy with
// app->doc.data->settings.vaults shows whether an action reached the data or stayed in the dialog.
struct VaultDialog : DialogsFixture {
  Data with_vault() {
    Data d = tree();
    VaultConn v;
    v.id = 4;
    v.kind = VaultKind::HashiCorp;
    v.name = "Coffre prod";
    v.url = "https://vault.exemple.fr:8200";
    v.method = "ldap";
    v.user = "alice";
    v.secret = SecretString("mdp");
    d.settings.vaults.push_back(v);
    // The second connection differs from the first by id and name alone. It comes after id 4, so a
    // save that moves the edited connection last shows up as the order 9, 4.
    VaultConn other = v;
    other.id = 9;
    other.name = "Autre";
    d.settings.vaults.push_back(other);
    d.entries[3].vault_id = 4;  // "Outil"
    d.entries[3].vault_ref = "secret/data/outil";
    return d;
  }
  // Callers give one or the other: a kind for a new connection, or nullopt and an id for a stored
  // one.
  void open(std::optional<VaultKind> kind, std::optional<std::uint64_t> id = std::nullopt) {
    app->open_vault_dialog(kind, id);
    settle();
  }
  // Exactly one match, so a field drawn twice fails just as a missing one does.
  bool shown(std::string_view field) const { return count(field, "champ") == 1; }
  // A button of the dialog (drawn after any tile of the same name), then the frames it takes.
  void press(std::string_view label) {
    click_topmost(label);
    settle();
  }
};

TEST_F(VaultDialog, EachKindShowsItsForm) {
  start_on(tree());
  struct Case {
    VaultKind kind;
    std::string name, subtitle;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {VaultKind::HashiCorp, "HashiCorp", "HashiCorp Vault / OpenBao",
       {"Nom", "Adresse *", "Connexion", "Utilisateur", "Mot de passe", "Chemin de connexion"}},
      {VaultKind::BeyondTrust, "BeyondTrust", "BeyondTrust Password Safe",
       {"Nom", "Adresse *", "Clé d'API *", "Utilisateur (run as) *", "Son mot de passe", "Durée d'une demande"}},
      {VaultKind::Bitwarden, "Bitwarden", "Bitwarden / Vaultwarden",
       {"Nom", "Serveur", "client_id *", "client_secret *", "Mot de passe maître *", "Programme bw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.kind);
    ASSERT_TRUE(app->dialogs.vault.edit);
    const VaultConn& v = *app->dialogs.vault.edit;
    EXPECT_EQ(v.name, c.name);
    // Each pass ends with Annuler, which stores nothing, so the new connection gets id 1 for all
    // three kinds.
    EXPECT_EQ(v.id, 1u);
    EXPECT_EQ(v.minutes, 60u);
    EXPECT_EQ(v.method, c.kind == VaultKind::HashiCorp ? "userpass" : "");
    for (const std::string& f : c.fields) EXPECT_TRUE(shown(f)) << f;
    // The dialog's buttons come after the ribbon's tiles of the same names.
    for (const char* b : {"Enregistrer", "Annuler", "Tester", "Supprimer"}) EXPECT_TRUE(topmost(b)) << b;
    press("Annuler");
    EXPECT_FALSE(app->dialogs.vault.edit);
  }
}

TEST_F(VaultDialog, TokenMethodHidesUserAndMount) {
  start_on(tree());
  open(VaultKind::HashiCorp);
  // Choosing a method takes two clicks: the field opens its list, and the frames run by settle()
  // draw the choices that the second click looks for.
  ASSERT_TRUE(ui->click("Connexion", "champ"));
  settle();
  ASSERT_TRUE(ui->click("Jeton", "choix"));
  settle();
  EXPECT_EQ(app->dialogs.vault.edit->method, "token");
  EXPECT_FALSE(shown("Utilisateur"));
  EXPECT_FALSE(shown("Chemin de connexion"));
  EXPECT_FALSE(shown("Mot de passe"));
  // The same name was clicked above as a "choix"; shown() counts "champ" only, so this proves that
  // a token field took the place of the password field.
  EXPECT_TRUE(shown("Jeton"));
  // A stored method other than ldap or token reads as user name and password.
  for (const auto& [method, label] : {std::pair{"", "Utilisateur / mot de passe"}, std::pair{"LDAP", "Utilisateur / mot de passe"},
                                      std::pair{"ldap", "LDAP"}, std::pair{"token", "Jeton"}})
    EXPECT_EQ(vault_method_label(method), label) << method;
}

TEST_F(VaultDialog, SavingPutsTheConnectionLastAndDeletingUnbindsItsEntries) {
  start_on(with_vault());
  open(std::nullopt, 4);
  // Typing after the click appends to the text already there: "Coffre prod" becomes "Coffre prod
  // v2".
  ASSERT_TRUE(ui->click("Nom", "champ"));
  ui->type_text(" v2");
  settle();
  press("Enregistrer");
  EXPECT_FALSE(app->dialogs.vault.edit);
  // A reference into the live settings, so the checks after Supprimer see the shorter list without
  // fetching it again.
  auto& vaults = app->doc.data->settings.vaults;
  ASSERT_EQ(vaults.size(), 2u);
  EXPECT_EQ(vaults[0].id, 9u);
  EXPECT_EQ(vaults[1].id, 4u) << "kept its id, moved last";
  EXPECT_EQ(vaults[1].name, "Coffre prod v2");
  EXPECT_EQ(vaults[1].secret.view(), "mdp");
  EXPECT_TRUE(logged("Coffre externe enregistré : Coffre prod v2"));

  // The connection now sits at index 1, yet it opens by its id, which the save left unchanged.
  open(std::nullopt, 4);
  press("Supprimer");
  ASSERT_EQ(vaults.size(), 1u);
  EXPECT_EQ(vaults[0].id, 9u);
  EXPECT_FALSE(find(kPlain)->vault_id);
  EXPECT_EQ(find(kPlain)->vault_ref, "secret/data/outil") << "the reference text stays";
  EXPECT_TRUE(logged("Coffre externe supprimé : Coffre prod v2"));
  // The entry now says its credentials are typed in it.
  settle_saves(*app, *shell);
  // This reads the file and not app->doc, so the pending save must have settled first.
  auto saved = read_back(data_file());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->settings.vaults.size(), 1u);
}

TEST_F(VaultDialog, CancelDropsTheCopyAndItsSecrets) {
  start_on(with_vault());
  open(std::nullopt, 4);
  ASSERT_TRUE(ui->click("Mot de passe", "champ"));
  ui->type_text("ajout");
  settle();
  // Escape takes the same way out as Annuler: the typed "ajout" was in the dialog's copy, and the
  // stored secret is still "mdp".
  ui->press_key(Key::Escape);
  settle();
  EXPECT_FALSE(app->dialogs.vault.edit);
  EXPECT_EQ(app->doc.data->settings.vaults[0].secret.view(), "mdp");
  EXPECT_FALSE(logged("Coffre externe enregistré : Coffre prod"));
}

TEST_F(VaultDialog, TestLineShowsTheOutcome) {
  start_on(tree());
  open(VaultKind::HashiCorp);
  test::ClosedPort closed;
  // The address and method are written straight into the copy, without typing. Nothing answers on
  // that loopback port, so the test fails without needing a network.
  app->dialogs.vault.edit->url = fmt::format("http://127.0.0.1:{}", closed.port());
  app->dialogs.vault.edit->method = "token";
  settle();  // the shorter form moves the buttons up
  press("Tester");
  // The outcome arrives in a later frame, so the condition itself has to step the shell each time
  // it is polled.
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return app->dialogs.vault.outcome.has_value();
  }));
  settle();
  // There are two layers here: has_value() says that the test finished, and the value inside says
  // whether it succeeded. A finished test can therefore hold an error, as this one does.
  ASSERT_FALSE(*app->dialogs.vault.outcome);
  EXPECT_TRUE(app->dialogs.vault.outcome->error().starts_with("Serveur injoignable : "));
  EXPECT_FALSE(app->dialogs.vault.test.valid());
  // Reopening forgets it.
  open(VaultKind::HashiCorp);
  EXPECT_FALSE(app->dialogs.vault.outcome);
}

TEST_F(VaultDialog, ABitwardenTestUnlocksUntilSavingOrDeletingDropsTheKey) {
  FakeBw fake(std::filesystem::path(CALV_TEST_DATA) / ".." / "vaults" / "fake_bw.py");
  fake.write_vault({{"client_id", "user.1"},
                    {"client_secret", "cs"},
                    {"master", "mm"},
                    {"items", {{{"name", "srv"}, {"login", {{"username", "u"}, {"password", "p"}}}}}}});
  // The cached keys are not held by the app object, so they are wiped before the test, to start
  // without one, and again at the end, to leave none to the next test.
  wipe_bitwarden_sessions();
  start_on(tree());
  const std::filesystem::path config = data_file().parent_path();
  // The second pass presses Supprimer on a connection that was never saved; the dialog must still
  // close and drop the key.
  for (const char* button : {"Enregistrer", "Supprimer"}) {
    SCOPED_TRACE(button);
    open(VaultKind::Bitwarden);
    VaultConn& edit = *app->dialogs.vault.edit;
    edit.user = "user.1";
    edit.secret = SecretString("cs");
    edit.password = SecretString("mm");
    // A copy by value, because edit refers into the dialog and is gone once the button closes it,
    // while the fetches below still need the credentials.
    const VaultConn copy = edit;
    press("Tester");
    ASSERT_TRUE(wait_until([&] {
      shell->step();
      return app->dialogs.vault.outcome.has_value();
    }));
    settle();
    ASSERT_TRUE(*app->dialogs.vault.outcome) << app->dialogs.vault.outcome->error();
    EXPECT_EQ(**app->dialogs.vault.outcome, "Coffre Bitwarden déverrouillé");
    // The id comes from the copy because the first pass saves a connection, so the second pass may
    // be given another number.
    EXPECT_TRUE(std::filesystem::is_directory(config / "bitwarden" / std::to_string(copy.id)));
    // The key the test left serves the next fetch...
    fake.forget_runs();
    // Called directly with the app's own folder, so it finds the key that the dialog's test
    // cached: the run starts at "sync". Without a key it starts at "status", as checked after the
    // button.
    ASSERT_TRUE(bitwarden_fetch(copy, "srv", config));
    EXPECT_EQ(fake.commands(), (std::vector<std::string>{"sync", "get item srv"}));
    // ...until the connection is saved or deleted.
    press(button);
    EXPECT_FALSE(app->dialogs.vault.edit);
    fake.forget_runs();
    ASSERT_TRUE(bitwarden_fetch(copy, "srv", config));
    EXPECT_EQ(fake.commands().front(), "status");
  }
  wipe_bitwarden_sessions();
}

TEST_F(VaultDialog, TheAiCanNeitherSaveDeleteTestNorClose) {
  start_on(with_vault());
  open(std::nullopt, 4);
  for (const char* label : {"Enregistrer", "Supprimer", "Tester", "Annuler"}) {
    SCOPED_TRACE(label);
    ai_click(label);
    EXPECT_TRUE(app->dialogs.vault.edit);
    EXPECT_FALSE(app->dialogs.vault.test.valid());
  }
  // For a user Escape closes this dialog. Two frames run before the checks, since finding nothing
  // changed means little until the batch has had time to be handled.
  ai_batch({ev::KeyEvent{Key::Escape, true, false, {}}, ev::KeyEvent{Key::Escape, false, false, {}}});
  shell->step();
  shell->step();
  EXPECT_TRUE(app->dialogs.vault.edit);
  EXPECT_EQ(app->doc.data->settings.vaults.size(), 2u);
  EXPECT_EQ(find(kPlain)->vault_id, std::optional<std::uint64_t>(4));
}

TEST_F(VaultDialog, LockingWipesTheEditedSecrets) {
  // The second argument is the master password, which the data needs in order to be locked. The
  // dialog's copy lives apart from doc.data, so the lock has to drop it as well.
  start_on(with_vault(), "maître");
  open(std::nullopt, 4);
  ASSERT_TRUE(app->dialogs.vault.edit);
  app->lock_vault();
  EXPECT_FALSE(app->dialogs.vault.edit);
}

}  // namespace
}  // namespace calv::testing
