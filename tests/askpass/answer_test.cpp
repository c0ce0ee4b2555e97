/*
 * Checks how an askpass request is settled: from a session's stored secrets, by a null answer, or
 * by queueing it for a person. Each test keeps the receiving half of a one-shot channel and passes
 * the sending half on with a lookup from sid to secrets. Those secrets persist between requests,
 * so one prompt affects the next.
 */
#include <gtest/gtest.h>

#include "askpass/askpass_answer.hpp"

using namespace calv;

namespace {

// Both ends of one prompt: the request carries the sender away, and rx stays behind to show what
// was sent.
struct Asked {
  AskpassRequest request;
  OneShotReceiver<std::optional<SecretString>> rx;
};

Asked ask(std::uint64_t sid, std::string prompt) {
  auto shot = OneShot<std::optional<SecretString>>::make();
  return Asked{AskpassRequest{sid, std::move(prompt), std::move(shot.tx)}, std::move(shot.rx)};
}

// The answer sent at once, "" for no answer, or "(pending)" when nothing was sent.
std::string outcome(OneShotReceiver<std::optional<SecretString>>& rx) {
  // Two layers are unwrapped: a failed r means nothing has come yet or the sender is gone, while a
  // received nullopt gives "(none)".
  auto r = rx.try_recv();
  if (!r) return r.error() == RecvError::Empty ? "(pending)" : "(dropped)";
  return *r ? std::string((*r)->view()) : "(none)";
}

}  // namespace

TEST(AskpassAnswer, PassphraseAnsweredTwiceThenQueued) {
  AskpassSecrets term = AskpassSecrets::make(SecretString(""), SecretString("pp"));
  std::deque<AskPrompt> queue;
  auto find = [&](std::uint64_t sid) { return sid == 7 ? &term : nullptr; };
  std::vector<std::string> got;
  std::vector<Asked> held;
  for (int i = 0; i < 3; ++i) {
    auto a = ask(7, "Enter passphrase for key '/k': ");
    askpass_answer(std::move(a.request), find, queue);
    got.push_back(outcome(a.rx));
    // Keeps the receivers past the loop, since the third is read again once its queue entry is
    // answered.
    held.push_back(std::move(a));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"pp", "pp", "(pending)"}));
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].kind, PromptKind::passphrase("/k"));
  // Two answers bring the count to 0, and the third prompt does not push it to -1.
  EXPECT_EQ(term.passphrase_uses, 0);
  // The person answers through the reply channel.
  ASSERT_TRUE(queue[0].request.reply.send(std::optional<SecretString>(SecretString("typed"))));
  EXPECT_EQ(outcome(held[2].rx), "typed");
}

TEST(AskpassAnswer, UseIsSpentWithoutStoredPassphrase) {
  AskpassSecrets term;  // nothing stored
  std::deque<AskPrompt> queue;
  auto find = [&](std::uint64_t) { return &term; };
  auto a = ask(1, "Enter passphrase for key 'k': ");
  askpass_answer(std::move(a.request), find, queue);
  EXPECT_EQ(term.passphrase_uses, 1);
  EXPECT_EQ(queue.size(), 1u);
}

TEST(AskpassAnswer, PasswordOnceThenQueuedOtherKindsQueuedUnknownSessionNull) {
  AskpassSecrets term = AskpassSecrets::make(SecretString("pw"), SecretString(""));
  std::deque<AskPrompt> queue;
  auto find = [&](std::uint64_t sid) { return sid == 3 ? &term : nullptr; };
  auto p1 = ask(3, "u@h's password: ");
  auto p2 = ask(3, "u@h's password: ");
  auto hk = ask(3, "continue connecting (yes/no/[fingerprint])? ");
  auto pin = ask(3, "Enter PIN: ");
  auto lost = ask(99, "u@h's password: ");
  std::vector<AskpassRequest> batch;
  for (auto* a : {&p1, &p2, &hk, &pin, &lost}) batch.push_back(std::move(a->request));
  askpass_answer_all(std::move(batch), find, queue);
  EXPECT_EQ(outcome(p1.rx), "pw");
  EXPECT_EQ(outcome(p2.rx), "(pending)");
  // No secrets are found for sid 99, so it gets null at once; the queue holds only p2, hk and pin,
  // in batch order.
  EXPECT_EQ(outcome(lost.rx), "(none)");
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].kind, PromptKind::password());
  EXPECT_EQ(queue[1].kind, PromptKind::host_key());
  EXPECT_EQ(queue[2].kind, PromptKind::other());
  EXPECT_FALSE(term.ssh_password.has_value());
  // A dropped queue entry counts as no answer for the waiting connection.
  queue.clear();
  EXPECT_EQ(outcome(p2.rx), "(dropped)");
}

TEST(AskpassAnswer, SftpBitSelectsThePanelsSecrets) {
  AskpassSecrets term = AskpassSecrets::make(SecretString("term-pw"), SecretString(""));
  AskpassSecrets panel = AskpassSecrets::make(SecretString("panel-pw"), SecretString(""));
  auto find = [&](std::uint64_t sid) -> AskpassSecrets* {
    // The lookup receives the sid with the bit still set, 1099511627783 for session 7, so terminal
    // and panel can keep separate secrets.
    if (sid == (7 | kAskpassSftpBit)) return &panel;
    if (sid == 7) return &term;
    return nullptr;
  };
  std::deque<AskPrompt> queue;
  auto a = ask(7 | kAskpassSftpBit, "u@h's password: ");
  askpass_answer(std::move(a.request), find, queue);
  EXPECT_EQ(outcome(a.rx), "panel-pw");
  EXPECT_TRUE(term.ssh_password.has_value());
}
