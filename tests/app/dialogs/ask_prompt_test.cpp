// The ssh prompt dialog under the headless window: what each kind of question shows, what
// each button sends back to the waiting ssh, remembering a passphrase on the entry that
// supplies the key, prompts whose session is gone, the order of several prompts, locking.
#include <gtest/gtest.h>

#include "app/dialogs/ask_prompt.hpp"
#include "app/dialogs/dialogs_fixture.hpp"
#include "askpass/askpass_prompt.hpp"
#include "session/term/term_session.hpp"

namespace calv::testing {
namespace {

using Reply = OneShotReceiver<std::optional<SecretString>>;

// What ssh got: nothing yet, no answer, or the text.
struct Got {
  // True once the question is settled in any way, refusals included. It stays false only while the
  // sender is alive and has sent nothing.
  bool replied = false;
  // An empty string is a real answer here and differs from nullopt, which means that ssh was given
  // none.
  std::optional<std::string> answer;
};
// Never blocks. A sender destroyed without sending is reported exactly like an explicit nullopt,
// as replied with no answer, so a dropped prompt and a cancelled one look the same to the tests.
Got got(Reply& r) {
  auto v = r.try_recv();
  if (!v) return Got{v.error() == RecvError::Disconnected, std::nullopt};
  if (!*v) return Got{true, std::nullopt};
  return Got{true, std::string((*v)->view())};
}

// Puts requests straight into the dialog's queue and hands the test the receiving end of the reply
// channel, the end on which ssh would wait.
struct AskPromptDialog : DialogsFixture {
  // Call start_on and add_session first: a prompt whose session id matches no open session is
  // dropped at the next frame, which would answer the question before the test acts. The new
  // prompt goes to the back of the queue, so it is on screen only if no other was waiting.
  Reply push(std::uint64_t sid, std::string text) {
    auto ch = OneShot<std::optional<SecretString>>::make();
    // Must come before the push, which moves the text into the request.
    PromptKind kind = classify_prompt(text);
    const bool passphrase = kind.kind == PromptKind::Kind::Passphrase;
    // Remembering starts switched on only for a key passphrase in an encrypted store. With a plain
    // file it starts off, so writing a passphrase in clear takes a deliberate click. The last
    // value asks for the keyboard focus.
    app->dialogs.ask_prompts.push_back(
        AskPrompt{AskpassRequest{sid, std::move(text), std::move(ch.tx)}, std::move(kind), SecretString(),
                  passphrase && app->doc.store.encrypted(), true});
    shell->step();  // shown; the answer field asks for the focus
    shell->step();  // and has it
    return std::move(ch.rx);
  }
};

const char* kPassphrasePrompt = "Enter passphrase for key '/tmp/cle_de_service': ";

// Each button gets its own prompt, because an answer removes the prompt from the queue. What is
// sent is the English word ssh reads, never the French label.
TEST_F(AskPromptDialog, HostKeyQuestionSendsExactlyYesOrNo) {
  start_on(tree());
  add_session(1, kSsh);
  const std::string question =
      "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
      "ED25519 key fingerprint is SHA256:abc.\nAre you sure you want to continue connecting (yes/no/[fingerprint])? ";
  for (const auto& [button, sent] : {std::pair{"Faire confiance et se connecter", "yes"}, std::pair{"Refuser", "no"}}) {
    SCOPED_TRACE(button);
    Reply r = push(1, question);
    EXPECT_EQ(count("Fermer Serveur inconnu", "bouton"), 1);
    EXPECT_EQ(count("Réponse"), 0) << "no field";
    EXPECT_EQ(count("Valider"), 0);
    EXPECT_EQ(count("Faire confiance", "bouton"), 1);
    ASSERT_TRUE(ui->click(button));
    Got g = got(r);
    ASSERT_TRUE(g.replied);
    EXPECT_EQ(g.answer, std::optional<std::string>(sent));
    EXPECT_TRUE(app->dialogs.ask_prompts.empty());
    EXPECT_TRUE(app->sessions.sessions.front()->focus_wanted) << "the session takes the keyboard back";
    // Reset so that the second round proves its own answer raises the flag, instead of seeing the
    // one left by the first.
    app->sessions.sessions.front()->focus_wanted = false;
  }
}

// The three ways of cancelling send nullopt even though text was typed, and that text is thrown
// away. Confirming an untouched field is different: it sends an empty string, so "" and nullopt
// must not be merged.
TEST_F(AskPromptDialog, EachWayOfAnsweringSendsWhatItShould) {
  start_on(tree());
  add_session(1, kSsh);
  struct Case {
    std::string name, prompt, typed;
    // Returns void so that ASSERT macros can be used inside. A failed one leaves only the lambda,
    // and the checks after the call still run.
    std::function<void(AskPromptDialog&)> act;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"Valider", "svc@127.0.0.1's password: ", "s3cret", [](AskPromptDialog& t) { ASSERT_TRUE(t.ui->click("Valider")); },
       "s3cret"},
      {"Enter in the field", "Verification code: ", "123456",
       [](AskPromptDialog& t) {
         // Enter is followed by one more frame before the reply is read; the clicks and Escape are
         // checked without one.
         t.ui->press_key(Key::Enter);
         t.shell->step();
       },
       "123456"},
      {"Valider with nothing typed", "svc@127.0.0.1's password: ", "",
       [](AskPromptDialog& t) { ASSERT_TRUE(t.ui->click("Valider")); }, ""},
      {"Annuler", "svc@127.0.0.1's password: ", "tapé",
       [](AskPromptDialog& t) { ASSERT_TRUE(t.ui->click("Annuler")); }, std::nullopt},
      {"Escape", "Enter PIN for 'token': ", "1234", [](AskPromptDialog& t) { t.ui->press_key(Key::Escape); },
       std::nullopt},
      {"close button", "Verification code: ", "42",
       [](AskPromptDialog& t) { ASSERT_TRUE(t.ui->click("Fermer Question du serveur SSH")); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = push(1, c.prompt);
    ASSERT_EQ(count("Réponse", "bouton"), 1);
    EXPECT_EQ(count("Valider", "bouton"), 2) << "its own entry and its second label";
    // Typing goes to whatever holds the focus, which the two frames in push gave to the answer
    // field.
    if (!c.typed.empty()) ui->type_text(c.typed);
    // Proves the text arrived before the action. Otherwise the cancelling cases could pass with
    // nothing to discard.
    EXPECT_EQ(app->dialogs.ask_prompts.front().answer.view(), c.typed);
    c.act(*this);
    Got g = got(r);
    ASSERT_TRUE(g.replied);
    EXPECT_EQ(g.answer, c.sent);
    EXPECT_TRUE(app->dialogs.ask_prompts.empty());
  }
}

// Checks plain functions on hand-built prompts, with no document opened. Title and masking are
// decided separately: PIN questions share the general title with the verification code, yet only
// the PIN is masked, whatever its letter case.
TEST_F(AskPromptDialog, MaskingAndTitlesFollowTheQuestion) {
  struct Case {
    std::string prompt;
    std::string_view title;
    bool masked;
  };
  const Case cases[] = {
      {kPassphrasePrompt, "Passphrase de la clé SSH", true},
      {"svc@host's password: ", "Mot de passe SSH", true},
      {"Are you sure you want to continue connecting (yes/no/[fingerprint])? ", "Serveur inconnu", false},
      {"Enter PIN for 'YubiKey': ", "Question du serveur SSH", true},
      {"Votre code pIn :", "Question du serveur SSH", true},
      {"Verification code: ", "Question du serveur SSH", false},
      {"Password for alice:", "Question du serveur SSH", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    // The reply sender is left empty because nothing is answered here.
    AskPrompt p{AskpassRequest{1, c.prompt, {}}, classify_prompt(c.prompt), SecretString(), false, true};
    EXPECT_EQ(ask_prompt_title(p.kind), c.title);
    EXPECT_EQ(ask_prompt_masked(p), c.masked);
  }
  // The last path component is shown when it names a file. A trailing slash or a final ".." leaves
  // no such name, and the whole path comes back unchanged.
  EXPECT_EQ(key_display_name("/home/u/.ssh/id_ed25519"), "id_ed25519");
  EXPECT_EQ(key_display_name("id_rsa"), "id_rsa");
  EXPECT_EQ(key_display_name("/home/u/.ssh/"), "/home/u/.ssh/");
  EXPECT_EQ(key_display_name("/home/u/.."), "/home/u/..");
}

// The three rounds share one document and depend on their order: the first needs the credential
// without a passphrase, and the last checks that the value stored by the second survives.
TEST_F(AskPromptDialog, RememberedPassphraseGoesToTheEntrySupplyingTheKey) {
  start_on(tree());
  add_session(1, kSsh);
  // Switch off (a plain data file): nothing is stored.
  Reply r1 = push(1, kPassphrasePrompt);
  ASSERT_EQ(count("Mémoriser la passphrase", "bouton"), 1);
  EXPECT_FALSE(app->dialogs.ask_prompts.front().remember);
  ui->type_text("pp-une-fois");
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_EQ(got(r1).answer, std::optional<std::string>("pp-une-fois"));
  EXPECT_TRUE(find(kCred)->key_passphrase.empty());
  EXPECT_FALSE(logged("Passphrase de clé SSH mémorisée"));

  // Switch on: stored in clear on the credential entry that holds the key file, not on the
  // session's own entry.
  Reply r2 = push(1, kPassphrasePrompt);
  ASSERT_TRUE(ui->click("Mémoriser la passphrase"));
  EXPECT_TRUE(app->dialogs.ask_prompts.front().remember);
  // Back to the field after the click on the switch.
  app->dialogs.ask_prompts.front().focus = true;
  // The flag is only a request; frames must run before the field holds the keyboard and receives
  // the text.
  settle();
  ui->type_text("pp-gardée");
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_EQ(got(r2).answer, std::optional<std::string>("pp-gardée"));
  EXPECT_EQ(find(kCred)->key_passphrase.view(), "pp-gardée");
  EXPECT_TRUE(find(kSsh)->key_passphrase.empty());
  EXPECT_GT(find(kCred)->modified, 0);
  EXPECT_TRUE(logged("Passphrase de clé SSH mémorisée"));
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Passphrase mémorisée : elle sera donnée automatiquement à ssh");

  // Cancelled with the switch on: nothing stored, no answer.
  Reply r3 = push(1, kPassphrasePrompt);
  app->dialogs.ask_prompts.front().remember = true;
  ui->type_text("autre");
  ASSERT_TRUE(ui->click("Annuler"));
  Got g3 = got(r3);
  EXPECT_TRUE(g3.replied);
  EXPECT_FALSE(g3.answer);
  // Still the second round's value, neither replaced by "autre" nor cleared.
  EXPECT_EQ(find(kCred)->key_passphrase.view(), "pp-gardée");
}

TEST_F(AskPromptDialog, SessionWithoutEntryOffersNoRemembering) {
  start_on(tree());
  add_session(1, 0);  // a quick connection
  Reply r = push(1, kPassphrasePrompt);
  EXPECT_EQ(count("Mémoriser la passphrase"), 0);
  // Forced on although no switch is offered, to show that submitting looks for an entry by itself:
  // with none, nothing is stored and ssh still gets its answer.
  app->dialogs.ask_prompts.front().remember = true;
  ui->type_text("pp");
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_EQ(got(r).answer, std::optional<std::string>("pp"));
  EXPECT_FALSE(logged("Passphrase de clé SSH mémorisée"));
  // Goes through the whole tree, so a passphrase stored on an unrelated entry is caught and named.
  for (const Entry& e : app->doc.data->entries) EXPECT_TRUE(e.key_passphrase.empty()) << e.name;
}

// Both sessions use the same entry, so a prompt has to be matched to its session by session id.
// Matching by entry would keep the first prompt alive through the second session.
TEST_F(AskPromptDialog, PromptOfAClosedSessionIsDroppedWithNoAnswer) {
  start_on(tree());
  add_session(1, kSsh);
  add_session(2, kSsh);
  Reply r1 = push(1, "svc@127.0.0.1's password: ");
  Reply r2 = push(2, "svc@127.0.0.1's password: ");
  ASSERT_EQ(app->dialogs.ask_prompts.size(), 2u);
  ui->type_text("à moitié");
  // The first session goes away while its prompt is on screen.
  app->sessions.sessions.erase(app->sessions.sessions.begin());
  // The prompt is dropped while a frame runs, not at the erase. The half-typed text must not be
  // sent.
  shell->step();
  Got g1 = got(r1);
  EXPECT_TRUE(g1.replied);
  EXPECT_FALSE(g1.answer);
  ASSERT_EQ(app->dialogs.ask_prompts.size(), 1u);
  EXPECT_FALSE(got(r2).replied) << "the next prompt waits for its own answer";
}

// Both prompts belong to one session, so only their place in the queue decides which is shown.
TEST_F(AskPromptDialog, PromptsAreShownOneAfterTheOtherInArrivalOrder) {
  start_on(tree());
  add_session(1, kSsh);
  Reply first = push(1, "Verification code: ");
  Reply second = push(1, "svc@127.0.0.1's password: ");
  EXPECT_EQ(count("Fermer Question du serveur SSH"), 1);
  EXPECT_EQ(count("Fermer Mot de passe SSH"), 0);
  ui->type_text("111");
  ASSERT_TRUE(ui->click("Valider"));
  EXPECT_EQ(got(first).answer, std::optional<std::string>("111"));
  // Answering the front prompt must neither answer nor cancel the one behind it.
  EXPECT_FALSE(got(second).replied);
  settle();
  EXPECT_EQ(count("Fermer Mot de passe SSH"), 1);
  EXPECT_EQ(app->dialogs.ask_prompts.front().answer.view(), "") << "a new prompt starts empty";
}

TEST_F(AskPromptDialog, LockingWipesTypedAnswersAndKeepsThePrompts) {
  start_on(tree(), std::string("maître"));
  add_session(1, kSsh);
  Reply r = push(1, kPassphrasePrompt);
  EXPECT_TRUE(app->dialogs.ask_prompts.front().remember) << "kept by default, encrypted";
  ui->type_text("pp secrète");
  // Filled by hand so that a second kind of dialog holds a secret at the moment of locking. Only
  // the secrets are wiped: the user name and the remember choice stay, so the person need not
  // enter them again.
  CredPrompt cp;
  cp.entry = *find(kPlain);
  cp.username = "alice";
  cp.password.assign("mot de passe");
  cp.memorise = MemoriseChoice::ThisSession;
  app->dialogs.cred_prompt = std::move(cp);
  app->dispatch(act::LockVault{});
  ASSERT_FALSE(app->doc.data);
  ASSERT_EQ(app->dialogs.ask_prompts.size(), 1u);
  EXPECT_TRUE(app->dialogs.ask_prompts.front().answer.empty());
  EXPECT_TRUE(app->dialogs.ask_prompts.front().remember);
  ASSERT_TRUE(app->dialogs.cred_prompt);
  EXPECT_TRUE(app->dialogs.cred_prompt->password.empty());
  EXPECT_EQ(app->dialogs.cred_prompt->username, "alice");
  EXPECT_EQ(app->dialogs.cred_prompt->memorise, MemoriseChoice::ThisSession);
  // The prompt owns the reply sender, so removing it on locking would reach ssh as a refusal.
  EXPECT_FALSE(got(r).replied) << "ssh still waits";
}

}  // namespace
}  // namespace calv::testing
