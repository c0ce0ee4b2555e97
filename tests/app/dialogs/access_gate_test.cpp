// The sensitive-access gate, driven through the person's input path: the reason's length in
// Unicode scalar values, the master password of critical entries against a real encrypted
// store, the log lines, one request per entry, one-time passes, and the AI's input that
// cannot answer it.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

struct AccessGate : DialogsFixture {
  GateRequest request(std::uint64_t id, bool by_ai = false) {
    const Entry* e = find(id);
    EXPECT_NE(e, nullptr);
    return GateRequest{*e, std::nullopt, true, by_ai, effective_sensitivity(*app->doc.data, id)};
  }
  void queue(std::uint64_t id, bool by_ai = false) {
    ASSERT_TRUE(queue_gate_request(app->dialogs.gate, request(id, by_ai)));
    shell->step();  // the gate appears, its reason field asks for the focus
    shell->step();  // and has it
  }
  // Back into the reason field, as after every answered gate.
  void focus_reason() {
    app->dialogs.gate.gate_focus = true;
    shell->step();
    shell->step();
  }
  std::size_t sessions() const { return app->sessions.sessions.size(); }
};

TEST_F(AccessGate, ReasonNeedsFourScalarValuesOnceTrimmed) {
  start_on(tree());
  struct Case {
    std::string reason;
    bool accepted;
  };
  const Case cases[] = {
      {"  ab  ", false},      // two once trimmed
      {"abc", false},
      {"éàç", false},         // six bytes, three characters
      {"abcd", true},
      {"éèàç", true},         // eight bytes, four characters
      {"\tça é ", true},      // the space inside counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    queue(kSensitive);
    ASSERT_EQ(count("Ouvrir", "bouton"), 1);
    ui->type_text(c.reason);
    ASSERT_TRUE(ui->click("Ouvrir"));
    const std::string line = "Accès sensible : Journal serveur — motif : " + std::string(trim_white(c.reason));
    if (c.accepted) {
      EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
      EXPECT_TRUE(logged(line));
      EXPECT_EQ(app->dialogs.gate.gate_reason, "") << "the form starts empty for the next request";
      EXPECT_FALSE(app->dialogs.gate.gate_error);
    } else {
      ASSERT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
      EXPECT_EQ(app->dialogs.gate.gate_error, std::optional<std::string>("Indiquez un motif (4 caractères au moins)."));
      EXPECT_EQ(app->dialogs.gate.gate_reason, c.reason) << "what was typed stays";
      EXPECT_FALSE(logged(line));
      settle();  // the card grows around the message
      ASSERT_TRUE(ui->click("Annuler"));
      EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
    }
    // Close whatever session the pass opened before the next case.
    while (!app->sessions.sessions.empty()) app->close_session(app->sessions.sessions.front()->id);
    app->dialogs.gate.granted_once.clear();
    app->dialogs.gate.gate_reasons.clear();
  }
}

TEST_F(AccessGate, EnterInTheReasonFieldActsAsOpen) {
  start_on(tree());
  queue(kSensitive);
  ui->type_text("ab");
  ui->press_key(Key::Enter);
  shell->step();
  ASSERT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_EQ(app->dialogs.gate.gate_error, std::optional<std::string>("Indiquez un motif (4 caractères au moins)."));
  // Back into the field, more text, Enter again.
  focus_reason();
  ui->type_text("cd");
  ui->press_key(Key::Enter);
  shell->step();
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
  EXPECT_TRUE(logged("Accès sensible : Journal serveur — motif : abcd"));
}

TEST_F(AccessGate, CriticalEntryAsksTheMasterPasswordOfTheEncryptedFile) {
  start_on(tree(), std::string("maître-clé"));
  ASSERT_TRUE(app->doc.store.encrypted());
  queue(kCritical);
  EXPECT_EQ(count("Ouvrir", "bouton"), 1);
  ui->type_text("ticket 1234");
  next_field();  // on to the password field
  ui->type_text("pas le bon");
  ASSERT_EQ(app->dialogs.gate.gate_password.view(), "pas le bon");
  ASSERT_TRUE(ui->click("Ouvrir"));
  ASSERT_EQ(app->dialogs.gate.gate_queue.size(), 1u) << "a wrong password keeps the gate";
  EXPECT_EQ(app->dialogs.gate.gate_error, std::optional<std::string>("Mot de passe maître incorrect."));
  EXPECT_TRUE(logged("Accès critique : mot de passe maître incorrect (Base critique)"));
  EXPECT_TRUE(app->dialogs.gate.gate_password.empty()) << "the wrong password is wiped";
  EXPECT_EQ(app->dialogs.gate.gate_reason, "ticket 1234") << "the reason stays";
  EXPECT_EQ(sessions(), 0u);

  // The field is empty now: back to the form, on to the password, the right one, Enter.
  focus_reason();
  next_field();
  ui->type_text("maître-clé");
  ui->press_key(Key::Enter);
  shell->step();
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
  EXPECT_TRUE(logged("Accès critique : Base critique — motif : ticket 1234"));
  EXPECT_TRUE(app->dialogs.gate.gate_password.empty());
  // The pass lets the opening through once and is used up by it.
  ASSERT_EQ(sessions(), 1u);
  EXPECT_EQ(app->sessions.sessions.front()->entry_id, kCritical);
  EXPECT_TRUE(app->dialogs.gate.granted_once.empty());
}

TEST_F(AccessGate, CriticalEntryOfAPlainFileAsksTheReasonOnly) {
  start_on(tree());
  queue(kCritical);
  // Without a master password there is no second field: Tab comes back to the reason.
  ui->type_text("mainte");
  next_field();
  ui->type_text("nance");
  EXPECT_TRUE(app->dialogs.gate.gate_password.empty());
  ASSERT_TRUE(ui->click("Ouvrir"));
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
  EXPECT_TRUE(logged("Accès critique : Base critique — motif : maintenance"));
}

TEST_F(AccessGate, AnOpeningAskedByTheAiSaysSoInTheLog) {
  start_on(tree());
  queue(kSensitive, true);
  ui->type_text("demande IA");
  ASSERT_TRUE(ui->click("Ouvrir"));
  EXPECT_TRUE(logged("Accès sensible : Journal serveur — motif : demande IA (demandé par l'IA)"));
}

TEST_F(AccessGate, TwoOpeningsOfOneEntryMakeOneGateAndAPassServesOnce) {
  start_on(tree());
  const Entry e = *find(kSensitive);
  app->open_session(e, true, std::nullopt);
  app->open_session(e, true, std::nullopt);
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_EQ(sessions(), 0u);
  shell->step();
  shell->step();  // the reason field has the focus
  ui->type_text("contrôle");
  ASSERT_TRUE(ui->click("Ouvrir"));
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
  ASSERT_EQ(sessions(), 1u);
  EXPECT_TRUE(app->dialogs.gate.granted_once.empty());
  EXPECT_TRUE(app->dialogs.gate.gate_reasons.empty()) << "the opening took its reason";

  // The next opening of the same entry meets the gate again.
  app->open_session(e, true, std::nullopt);
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_EQ(sessions(), 1u);
  // An entry below no sensitive folder opens at once.
  app->open_session(*find(kPlain), true, std::nullopt);
  EXPECT_EQ(sessions(), 2u);
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
}

TEST_F(AccessGate, QueueKeepsOneRequestPerEntryInArrivalOrder) {
  start_on(tree());
  AccessGateState& g = app->dialogs.gate;
  EXPECT_TRUE(queue_gate_request(g, request(kSensitive)));
  EXPECT_TRUE(queue_gate_request(g, request(kCritical)));
  EXPECT_FALSE(queue_gate_request(g, request(kSensitive)));
  ASSERT_EQ(g.gate_queue.size(), 2u);
  EXPECT_EQ(g.gate_queue[0].entry.id, kSensitive);
  EXPECT_EQ(g.gate_queue[1].entry.id, kCritical);
  g.granted_once.insert(kSensitive);
  EXPECT_TRUE(take_gate_pass(g, kSensitive));
  EXPECT_FALSE(take_gate_pass(g, kSensitive));
  g.gate_reasons[kSensitive] = "motif";
  EXPECT_EQ(take_gate_reason(g, kSensitive), std::optional<std::string>("motif"));
  EXPECT_EQ(take_gate_reason(g, kSensitive), std::nullopt);
  // Cancelling ends the first request only; the next one shows with an empty form.
  shell->step();
  ui->type_text("abc");
  ASSERT_TRUE(ui->click("Annuler"));
  ASSERT_EQ(g.gate_queue.size(), 1u);
  EXPECT_EQ(g.gate_queue[0].entry.id, kCritical);
  EXPECT_EQ(g.gate_reason, "");
  EXPECT_TRUE(g.gate_focus || count("Annuler") == 1);
  // Escape closes it like "Annuler".
  shell->step();
  ui->press_key(Key::Escape);
  EXPECT_TRUE(g.gate_queue.empty());
  EXPECT_EQ(sessions(), 0u);
}

TEST_F(AccessGate, TheAiCannotAnswerTheGate) {
  start_on(tree());
  queue(kSensitive, true);
  const std::size_t lines = log_size();
  // The AI types a reason and clicks every button of the dialog: nothing happens.
  ai_batch({ev::Text{"raison de l'IA"}});
  shell->step();
  for (const char* label : {"Ouvrir", "Annuler", "Fermer Accès sensible"}) {
    SCOPED_TRACE(label);
    ai_click(label);
    ASSERT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
    EXPECT_EQ(sessions(), 0u);
    EXPECT_TRUE(app->dialogs.gate.granted_once.empty());
  }
  ai_batch({ev::KeyEvent{Key::Escape, true, false, {}}, ev::KeyEvent{Key::Escape, false, false, {}}});
  shell->step();
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_EQ(log_size(), lines);
  // The person's own click still works.
  app->dialogs.gate.gate_reason = "raison de la personne";
  ASSERT_TRUE(ui->click("Ouvrir"));
  EXPECT_TRUE(app->dialogs.gate.gate_queue.empty());
}

TEST_F(AccessGate, LockingWipesTheTypedPasswordAndKeepsTheQueue) {
  start_on(tree(), std::string("maître-clé"));
  queue(kCritical);
  ui->type_text("ticket 99");
  next_field();
  ui->type_text("à moitié tapé");
  ASSERT_FALSE(app->dialogs.gate.gate_password.empty());
  app->dispatch(act::LockVault{});
  ASSERT_FALSE(app->doc.data);
  EXPECT_TRUE(app->dialogs.gate.gate_password.empty());
  EXPECT_EQ(app->dialogs.gate.gate_queue.size(), 1u);
  EXPECT_EQ(app->dialogs.gate.gate_reason, "ticket 99");
  // While locked the gate is neither drawn nor answered.
  shell->step();
  EXPECT_EQ(count("Ouvrir"), 0);
}

}  // namespace
}  // namespace calv::testing
