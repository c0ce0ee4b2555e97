// The credential prompt "Se connecter" under the headless window: the three places where the
// typed credentials can be remembered, the choices offered, the disabled connect button, and
// cancelling.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"

namespace calv::testing {
namespace {

struct CredPromptDialog : DialogsFixture {
  // Builds the prompt directly, without going through a connection attempt. The document must be
  // loaded and the id must exist, since the result of find is dereferenced unchecked.
  void open(std::uint64_t id, bool stored = true, std::vector<Entry> further = {}) {
    CredPrompt p;
    p.entry = *find(id);
    p.stored = stored;
    p.further = std::move(further);
    // Without a default credential the prompt starts on creating one. Once there is one, a stored
    // entry starts on keeping the answer for itself, and a quick connection, which has no entry to
    // write to, starts on not remembering.
    p.memorise = app->doc.data->settings.default_credential_id
                     ? (stored ? MemoriseChoice::ThisSession : MemoriseChoice::NotRemembered)
                     : MemoriseChoice::Default;
    app->dialogs.cred_prompt = std::move(p);
    shell->step();
    shell->step();  // the user name field has the focus
  }
  // Needs empty fields and the focus on the user name. The domain field sits between the other
  // two, so it is stepped over even when no domain is given. The focus ends in the password field.
  void fill(std::string_view user, std::string_view password, std::string_view domain = {}) {
    ui->type_text(user);
    if (!domain.empty()) {
      next_field();
      ui->type_text(domain);
    } else {
      next_field();
    }
    next_field();
    ui->type_text(password);
  }
  // Returns the first match, or nullptr. The pointer leads into the document's own list, so don't
  // keep it across a change to the entries.
  const Entry* named(std::string_view name) const {
    for (const Entry& e : app->doc.data->entries)
      if (e.name == name) return &e;
    return nullptr;
  }
};

TEST_F(CredPromptDialog, EachRememberChoiceStoresWhereItSays) {
  struct Case {
    std::string choice;  // the label clicked
    bool remembered;
  };
  const Case cases[] = {
      {"Pour toutes les sessions (identifiants par défaut)", true},
      {"Pour toutes les sessions du dossier « Production »", true},
      {"Pour cette session uniquement", true},
      {"Ne pas mémoriser (cette fois seulement)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // The framework also runs SetUp before the test and TearDown after it, so both must bear being
    // called repeatedly.
    SetUp();  // a fresh folder and window for each choice
    Data d = tree();
    // Relies on kPlain being at index 3 of the tree. The dangling id makes the outcomes
    // distinguishable: remembering for this session clears it, not remembering leaves 999 in
    // place.
    d.entries[3].credential_id = 999;  // "Outil" pointed at a credential that is gone
    start_on(d);
    open(kPlain);
    ASSERT_EQ(count(c.choice, "choix"), 1);
    ASSERT_TRUE(ui->click(c.choice, "choix"));
    // The click on the choice moved the focus, so the user name field has to ask for it again
    // before the typing.
    app->dialogs.cred_prompt->focus = true;
    settle();
    // The outer spaces are trimmed, and a new credential splits the rest into domain "CORP" and
    // user "alice". The space inside the password must survive.
    fill("  CORP\\alice ", "pa ss");
    ASSERT_TRUE(ui->click("Se connecter"));
    EXPECT_FALSE(app->dialogs.cred_prompt);
    const Entry* plain = find(kPlain);
    const Entry* folder = find(kFolder);
    // The opening parenthesis matters: the folder choice begins with the same words.
    if (c.choice.starts_with("Pour toutes les sessions (")) {
      const Entry* cred = named("Identifiants par défaut");
      ASSERT_NE(cred, nullptr);
      EXPECT_EQ(cred->kind, EntryKind::Credential);
      EXPECT_EQ(cred->username, "alice");
      EXPECT_EQ(cred->domain, "CORP");
      EXPECT_EQ(cred->password.view(), "pa ss");
      // This folder is created on demand; the case that remembers nothing checks that it is
      // absent.
      const Entry* root = named("Identifiants");
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(cred->parent, std::optional<std::uint64_t>(root->id));
      EXPECT_EQ(app->doc.data->settings.default_credential_id, std::optional<std::uint64_t>(cred->id));
      EXPECT_TRUE(logged("Identifiant créé : Identifiants par défaut"));
    } else if (c.choice.starts_with("Pour toutes les sessions du dossier")) {
      const Entry* cred = named("Identifiants – Production");
      ASSERT_NE(cred, nullptr);
      EXPECT_EQ(folder->credential_id, std::optional<std::uint64_t>(cred->id));
      EXPECT_EQ(folder->modified, 0) << "the folder's time stays";
    } else if (c.choice == "Pour cette session uniquement") {
      EXPECT_EQ(plain->username, "CORP\\alice") << "trimmed, stored as typed";
      EXPECT_EQ(plain->password.view(), "pa ss");
      // The link is cleared because the entry now carries its own user name and password.
      EXPECT_FALSE(plain->credential_id);
      EXPECT_GT(plain->modified, 0);
    } else {
      EXPECT_EQ(named("Identifiants"), nullptr);
      EXPECT_TRUE(plain->password.empty());
      EXPECT_EQ(plain->credential_id, std::optional<std::uint64_t>(999));
    }
    // The session opens with the answer; the opening's message follows the one that says the
    // answer was remembered.
    ASSERT_TRUE(app->window.status);
    EXPECT_EQ(app->window.status->text, "Connexion à Outil…");
    EXPECT_EQ(app->sessions.sessions.size(), 1u);
    if (c.remembered) {
      // Saved by the housekeeping step of the same frame.
      settle_saves(*app, *shell);
      auto saved = read_back(data_file());
      ASSERT_TRUE(saved);
      // The default and folder choices add entries, so a file saved before the change would hold
      // fewer.
      EXPECT_EQ(saved->entries.size(), app->doc.data->entries.size());
    }
    TearDown();
  }
}

TEST_F(CredPromptDialog, ChoicesOfferedDependOnTheOpening) {
  start_on(tree());
  struct Case {
    std::string name;
    std::uint64_t id;
    bool stored;
    std::size_t further;
    bool this_session, folder;
  };
  // Remembering for this session needs a stored entry opened alone: the quick connection fails the
  // first condition, and the batch with two further entries the second. The folder choice depends
  // only on the entry having a parent folder, so it disappears for the entry at the root.
  const Case cases[] = {
      {"stored entry in a folder", kPlain, true, 0, true, true},
      {"quick connection", kPlain, false, 0, false, true},
      {"folder batch", kPlain, true, 2, false, true},
      {"entry at the root", kCritical, true, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> further(c.further, *find(kSensitive));
    open(c.id, c.stored, further);
    EXPECT_EQ(count("Pour toutes les sessions (identifiants par défaut)", "choix"), 1);
    EXPECT_EQ(count("Ne pas mémoriser (cette fois seulement)", "choix"), 1);
    EXPECT_EQ(count("Pour cette session uniquement", "choix"), c.this_session ? 1 : 0);
    EXPECT_EQ(count("Pour toutes les sessions du dossier « Production »", "choix"), c.folder ? 1 : 0);
    EXPECT_EQ(count("Utilisateur", "bouton"), 1);
    EXPECT_EQ(count("Mot de passe", "bouton"), 1);
    // Cancelling stores nothing, so no default credential appears and the next case opens under
    // the same conditions.
    ASSERT_TRUE(ui->click("Annuler"));
    EXPECT_FALSE(app->dialogs.cred_prompt);
  }
  EXPECT_EQ(app->dialogs.cred_prompt, std::nullopt);
}

TEST_F(CredPromptDialog, BlankUserNameKeepsConnectDisabled) {
  start_on(tree());
  open(kPlain);
  // Spaces alone count as blank, because the name is trimmed.
  ui->type_text("   ");
  settle();
  EXPECT_EQ(count("Se connecter"), 0) << "disabled: not listed";
  EXPECT_EQ(count("Annuler", "bouton"), 1);
  // Two moves, past the domain, to reach the password field, where Enter would connect if a user
  // name were given.
  next_field();
  next_field();
  ui->type_text("mdp");
  ui->press_key(Key::Enter);
  shell->step();
  ASSERT_TRUE(app->dialogs.cred_prompt) << "Enter does nothing either";
  EXPECT_EQ(named("Identifiants"), nullptr);
  // Escape closes without storing anything.
  ui->press_key(Key::Escape);
  EXPECT_FALSE(app->dialogs.cred_prompt);
  EXPECT_EQ(named("Identifiants"), nullptr);
}

TEST_F(CredPromptDialog, EnterInThePasswordFieldConnects) {
  start_on(tree());
  open(kPlain);
  fill("bob", "mdp");
  // The focus is still in the password field, where fill left it.
  ui->press_key(Key::Enter);
  shell->step();
  EXPECT_FALSE(app->dialogs.cred_prompt);
  // No choice was clicked, so this credential can only come from the one selected at opening.
  EXPECT_NE(named("Identifiants par défaut"), nullptr) << "the first use starts on the default choice";
}

}  // namespace
}  // namespace calv::testing
