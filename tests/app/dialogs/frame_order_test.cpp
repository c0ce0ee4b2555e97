// The order in which one frame draws the windows and the dialogs: every dialog open at once
// comes in its fixed place, the later one on top; a window a shortcut opens waits for the
// next frame; and a locked window draws no prompt, which comes back once unlocked.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "askpass/askpass_prompt.hpp"
#include "session/term/term_session.hpp"

namespace calv::testing {
namespace {

using Reply = OneShotReceiver<std::optional<SecretString>>;

struct FrameOrder : DialogsFixture {
  // An ssh password question from session `sid`, waiting for the person.
  Reply ask_password(std::uint64_t sid) {
    auto ch = OneShot<std::optional<SecretString>>::make();
    std::string text = "svc@127.0.0.1's password: ";
    PromptKind kind = classify_prompt(text);
    app->dialogs.ask_prompts.push_back(
        AskPrompt{AskpassRequest{sid, std::move(text), std::move(ch.tx)}, std::move(kind), SecretString(), false, true});
    return std::move(ch.rx);
  }
  void ask_credentials() {
    CredPrompt cp;
    cp.entry = *find(kPlain);
    cp.username = "alice";
    app->dialogs.cred_prompt = std::move(cp);
  }
  // The dialogs' close buttons in the order this frame drew them.
  std::vector<std::string> dialogs_drawn() const {
    std::vector<std::string> out;
    for (const auto& e : app->drawn.ui_elements)
      if (e.label.starts_with("Fermer ") && e.kind == "bouton" && e.label != "Fermer l'onglet") out.push_back(e.label);
    return out;
  }
};

TEST_F(FrameOrder, EveryOpenDialogIsDrawnInItsPlace) {
  start_on(tree());
  add_session(1, kSsh);
  app->dispatch(act::EditEntry{kPlain});
  app->nav.pending_delete = kFolder;
  app->dialogs.master.open = true;
  app->dialogs.show_generator = true;
  app->dialogs.show_shortcuts = true;
  app->dialogs.show_about = true;
  app->dialogs.show_ai_help = true;
  app->dialogs.pending_ai_clients.push_back(PendingAiClient{"Assistant", "assistant", {}});
  app->dialogs.gate.gate_queue.push_back(GateRequest{*find(kSensitive), std::nullopt, true, false, 1});
  app->dialogs.show_sort_all = true;
  app->dialogs.rustdesk_login = RustdeskLogin{1, "Connectez-vous à votre compte RustDesk."};
  app->open_assign_credentials(std::nullopt);
  ask_credentials();
  Reply r = ask_password(1);
  shell->step();
  const std::vector<std::string> expected = {
      "Fermer Propriétés de l'entrée",   // the windows: the entry editor,
      "Fermer Confirmer la suppression",  // the delete confirmation;
      "Fermer Mot de passe maître",       // then the dialogs that also run while locked,
      "Fermer Générateur de mots de passe",
      "Fermer Raccourcis clavier",
      "Fermer Calvanesse",
      "Fermer Pilotage par IA",  // the AI's help,
      "Fermer Pilotage par IA",  // the AI's request;
      "Fermer Accès sensible",   // then the rest
      "Fermer Ranger par ordre alphabétique",
      "Fermer Connexion à un compte RustDesk nécessaire",
      "Fermer Attribuer des identifiants",
      "Fermer Se connecter",
      "Fermer Mot de passe SSH",
  };
  EXPECT_EQ(dialogs_drawn(), expected);
}

// The dialog drawn later in the frame lies on top: Escape closes it, and only it.
TEST_F(FrameOrder, TheLaterDialogIsOnTop) {
  start_on(tree());
  app->dialogs.show_about = true;
  app->dialogs.show_sort_all = true;
  settle();
  ui->press_key(Key::Escape);
  EXPECT_FALSE(app->dialogs.show_sort_all) << "the sorting confirmation comes after the about box";
  EXPECT_TRUE(app->dialogs.show_about);
  ui->press_key(Key::Escape);
  EXPECT_FALSE(app->dialogs.show_about);
}

// The shortcuts run after the windows: the window a key opens is drawn in the next frame,
// never in the frame of the key.
TEST_F(FrameOrder, AWindowAShortcutOpensShowsInTheNextFrame) {
  start_on(tree());
  app->nav.main_view = MainView::home();
  struct Case {
    Key key;
    const char* window;
    std::function<bool(App&)> open;
  };
  const std::vector<Case> cases = {
      {Key::Delete, "Fermer Confirmer la suppression", [](App& a) { return a.nav.pending_delete.has_value(); }},
      {Key::F2, "Fermer Propriétés de l'entrée", [](App& a) { return a.dialogs.editor.editor.has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    app->nav.selected = kPlain;
    shell->step({ev::KeyEvent{c.key, true, false, {}}, ev::KeyEvent{c.key, false, false, {}}});
    EXPECT_TRUE(c.open(*app));
    EXPECT_EQ(count(c.window), 0) << "drawn in the frame of the key";
    shell->step();
    EXPECT_EQ(count(c.window), 1);
    ui->press_key(Key::Escape);
    settle();
    ASSERT_FALSE(c.open(*app));
  }
}

// Locked, no prompt is drawn over the lock screen; the requests wait and the prompts come
// back, still answerable, once the data is unlocked.
TEST_F(FrameOrder, PromptsWaitUnderTheLockScreen) {
  const std::string master = "cheval agrafe pile";
  start_on(tree(), master);
  add_session(1, kSsh);
  Reply r = ask_password(1);
  ask_credentials();
  settle();
  ASSERT_EQ(count("Fermer Mot de passe SSH"), 1);
  app->dispatch(act::LockVault{});
  ASSERT_FALSE(app->doc.data);
  settle();
  EXPECT_GE(count("Déverrouiller"), 1);
  EXPECT_EQ(dialogs_drawn(), std::vector<std::string>{});
  for (const auto& e : app->drawn.ui_elements) {
    EXPECT_EQ(e.label.find("Serveur web"), std::string::npos) << e.label;
    EXPECT_NE(e.label, "Valider");
    EXPECT_NE(e.label, "Annuler");
  }
  ASSERT_EQ(app->dialogs.ask_prompts.size(), 1u);
  ASSERT_TRUE(app->dialogs.cred_prompt);
  EXPECT_FALSE(r.try_recv()) << "ssh still waits";

  ASSERT_TRUE(ui->click("Mot de passe maître"));
  ui->type_text(master);
  settle();
  ASSERT_TRUE(ui->click("Déverrouiller"));
  settle();
  ASSERT_TRUE(app->doc.data);
  EXPECT_EQ(count("Fermer Se connecter"), 1);
  EXPECT_EQ(count("Fermer Mot de passe SSH"), 1);
  // The ssh prompt, under the credential prompt, answers once that one is gone.
  app->dialogs.cred_prompt.reset();
  settle();
  ASSERT_TRUE(ui->click("Réponse"));
  ui->type_text("secret");
  ASSERT_TRUE(ui->click("Valider"));
  auto v = r.try_recv();
  ASSERT_TRUE(v);
  ASSERT_TRUE(*v);
  EXPECT_EQ((*v)->view(), "secret");
}

}  // namespace
}  // namespace calv::testing
