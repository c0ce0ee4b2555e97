// ssh against a real sshd on 127.0.0.1, its prompts relayed by this test binary acting as
// the askpass program and answered by the rules the window applies.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "askpass/askpass_answer.hpp"
#include "askpass/askpass_server.hpp"
#include "askpass_test_util.hpp"
#include "session/term/term_session.hpp"
#include "support/sshd_server.hpp"
#include "support/wait.hpp"

using namespace calv;
using namespace std::chrono_literals;

extern char** environ;

namespace {

using calv::test::SshdServer;
const char* kUser = SshdServer::kUser;
const char* kPassword = SshdServer::kPassword;
const char* kPassphrase = SshdServer::kPassphrase;

std::string slurp(const std::string& path) { return SshdServer::slurp(path); }

class Sshd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_reason = server.start();
    start_error = server.error;
    dir = server.dir;
    port = server.port;
  }

  static void TearDownTestSuite() { server.stop(); }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
    if (!start_error.empty()) FAIL() << start_error;
    askpass_set_waker(waker);
  }

  std::string ssh_command(const std::string& known_hosts, const std::string& strict, const std::string& auth) {
    return "exec ssh -F none -o UserKnownHostsFile=" + known_hosts +
           " -o GlobalKnownHostsFile=/dev/null -o StrictHostKeyChecking=" + strict +
           " -o ConnectTimeout=5 -o NumberOfPasswordPrompts=3 -o LogLevel=ERROR " + auth + " -p " +
           std::to_string(port) + " " + kUser + "@127.0.0.1 echo SSH_OK_'$((6*7))'";
  }

  // Runs the frame loop: session poll and askpass answering, until `done` or the time-out.
  // Every prompt that reaches the queue is handed to `person`, which answers it.
  bool run(TermSession& s, const std::function<bool()>& done,
           const std::function<void(AskPrompt&)>& person, std::chrono::seconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      waker->begin_frame(std::chrono::steady_clock::now() + 1000h);
      s.poll();
      auto requests = askpass_take_requests();
      prompts_seen += requests.size();
      askpass_answer_all(std::move(requests),
                         [&](std::uint64_t sid) { return sid == s.session_id ? &s.askpass : nullptr; }, queue);
      while (!queue.empty()) {
        queued.push_back(queue.front().kind);
        person(queue.front());
        queue.pop_front();
      }
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  static bool ok(const TermSession& s) { return s.screen().screen_text().find("SSH_OK_42") != std::string::npos; }

  static inline SshdServer server;
  static inline std::string skip_reason;
  static inline std::string start_error;
  static inline std::string dir;
  static inline std::uint16_t port = 0;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::deque<AskPrompt> queue;
  std::vector<PromptKind> queued;
  std::size_t prompts_seen = 0;
};

void reply(AskPrompt& p, const char* text) {
  ASSERT_TRUE(p.request.reply.send(std::optional<SecretString>(SecretString(text))));
}

}  // namespace

TEST_F(Sshd, StoredPasswordAnswersOnceThenThePromptIsQueued) {
  std::string cmd = ssh_command(dir + "/known_hosts", "yes", "-o PreferredAuthentications=password -o PubkeyAuthentication=no");
  // Right password stored: one prompt, answered from the store.
  auto r = start_ssh_terminal(cmd, {80, 24}, SecretString(kPassword), SecretString(""), 11, waker);
  ASSERT_TRUE(r) << r.error();
  auto& s = **r;
  ASSERT_TRUE(run(s, [&] { return ok(s); }, [](AskPrompt& p) { FAIL() << p.request.prompt; }))
      << s.screen().screen_text();
  EXPECT_EQ(prompts_seen, 1u);
  EXPECT_FALSE(s.askpass.ssh_password.has_value());

  // Wrong password stored: the first prompt takes it, the second waits for a person.
  prompts_seen = 0;
  auto r2 = start_ssh_terminal(cmd, {80, 24}, SecretString("wrong-password"), SecretString(""), 12, waker);
  ASSERT_TRUE(r2);
  auto& s2 = **r2;
  ASSERT_TRUE(run(s2, [&] { return ok(s2); }, [](AskPrompt& p) { reply(p, kPassword); }))
      << s2.screen().screen_text();
  EXPECT_EQ(prompts_seen, 2u);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], PromptKind::password());
}

TEST_F(Sshd, StoredPassphraseAnswersTwiceThenThePromptIsQueued) {
  std::string cmd = ssh_command(dir + "/known_hosts", "yes",
                                "-i " + dir + "/client_key -o IdentitiesOnly=yes -o IdentityAgent=none "
                                "-o PreferredAuthentications=publickey -o PasswordAuthentication=no");
  auto r = start_ssh_terminal(cmd, {80, 24}, SecretString(""), SecretString("wrong-pp"), 21, waker);
  ASSERT_TRUE(r) << r.error();
  auto& s = **r;
  ASSERT_TRUE(run(s, [&] { return ok(s); }, [](AskPrompt& p) { reply(p, kPassphrase); }))
      << s.screen().screen_text();
  EXPECT_EQ(prompts_seen, 3u);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], PromptKind::passphrase(dir + "/client_key"));
  EXPECT_EQ(s.askpass.passphrase_uses, 0);
}

TEST_F(Sshd, FirstConnectionAsksAboutTheHostKey) {
  std::string empty = dir + "/known_hosts_empty";
  std::ofstream(empty).close();
  std::string cmd = ssh_command(empty, "ask", "-o PreferredAuthentications=password -o PubkeyAuthentication=no");
  auto r = start_ssh_terminal(cmd, {80, 24}, SecretString(kPassword), SecretString(""), 31, waker);
  ASSERT_TRUE(r) << r.error();
  auto& s = **r;
  ASSERT_TRUE(run(s, [&] { return ok(s); }, [](AskPrompt& p) { reply(p, "yes"); }))
      << s.screen().screen_text();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0], PromptKind::host_key());
  EXPECT_EQ(prompts_seen, 2u);  // the host key, then the password from the store
  EXPECT_NE(slurp(empty).find("[127.0.0.1]:" + std::to_string(port)), std::string::npos);
}

TEST_F(Sshd, UnansweredPromptFailsTheLogin) {
  // No secret and the person cancels: ssh gets nothing and gives up.
  std::string cmd = ssh_command(dir + "/known_hosts", "yes", "-o PreferredAuthentications=password -o PubkeyAuthentication=no");
  auto r = start_ssh_terminal(cmd, {80, 24}, SecretString(""), SecretString(""), 41, waker);
  ASSERT_TRUE(r);
  auto& s = **r;
  ASSERT_TRUE(run(s, [&] { return s.status().ended(); },
                  [](AskPrompt& p) { (void)p.request.reply.send(std::nullopt); }));
  EXPECT_FALSE(ok(s));
  EXPECT_EQ(queued.size(), 3u);  // NumberOfPasswordPrompts
  std::string text = s.status().text;
  EXPECT_TRUE(text == "Session terminée (code 255)" || text == "Session terminée") << text;
}

TEST_F(Sshd, IdleConnectionsOfAnotherProcessDoNotStarveARealPrompt) {
  // Another local process opens 40 connections to the bridge and sends nothing on them.
  const std::uint16_t bridge = askpass_server()->port();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t squatter = ::fork();
  ASSERT_GE(squatter, 0);
  if (squatter == 0) {
    ::close(ready[0]);
    std::vector<int> held;
    for (int i = 0; i < 40; ++i) held.push_back(calv::test::connect_loopback(bridge));
    char c = 'r';
    (void)!::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Every slot of the bridge is taken by them before ssh starts.
  for (int i = 0; i < 500 && askpass_server()->open_connections() < 32; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(askpass_server()->open_connections(), 32u);

  std::string cmd = ssh_command(dir + "/known_hosts", "yes", "-o PreferredAuthentications=password -o PubkeyAuthentication=no");
  auto r = start_ssh_terminal(cmd, {80, 24}, SecretString(kPassword), SecretString(""), 51, waker);
  ASSERT_TRUE(r) << r.error();
  auto& s = **r;
  const bool logged_in = run(s, [&] { return ok(s); }, [](AskPrompt& p) { FAIL() << p.request.prompt; });
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ASSERT_TRUE(logged_in) << s.screen().screen_text();
  EXPECT_EQ(prompts_seen, 1u);  // the password prompt, answered from the store
}

// Another local process floods the bridge: four threads each keep eight connections open
// that send nothing, and open a new one as soon as the bridge drops one, so that every slot
// is always taken; four more connect and leave again and again, each new connection making
// room by pushing another out. Forty logins in
// a row, each with a real password prompt from sshd answered from the store, all get through.
TEST_F(Sshd, ReconnectingFloodLosesNoRealPrompt) {
  const std::uint16_t bridge = askpass_server()->port();
  pid_t flooder = ::fork();
  ASSERT_GE(flooder, 0);
  if (flooder == 0) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([bridge, t] {
        std::vector<pollfd> held;
        for (;;) {
          if (t % 2 == 1) {
            // Connects and leaves at once, again and again.
            const int fd = calv::test::connect_loopback(bridge);
            if (fd >= 0) ::close(fd);
            continue;
          }
          while (held.size() < 8) {
            const int fd = calv::test::connect_loopback(bridge);
            if (fd >= 0) held.push_back(pollfd{fd, POLLIN, 0});
          }
          if (::poll(held.data(), held.size(), 1000) <= 0) continue;
          std::erase_if(held, [](const pollfd& p) {
            if (p.revents == 0) return false;
            ::close(p.fd);  // dropped by the bridge: connect again
            return true;
          });
        }
      });
    }
    for (;;) ::pause();
  }
  // The flood is under way: the bridge's slots fill up.
  ASSERT_TRUE(calv::testing::wait_until([] { return askpass_server()->open_connections() == 32; }));

  std::string cmd = ssh_command(dir + "/known_hosts", "yes",
                                "-o PreferredAuthentications=password -o PubkeyAuthentication=no");
  int logged_in = 0;
  std::string failures;
  for (int round = 0; round < 40; ++round) {
    auto r = start_ssh_terminal(cmd, {80, 24}, SecretString(kPassword), SecretString(""), 60 + round, waker);
    ASSERT_TRUE(r) << r.error();
    auto& s = **r;
    prompts_seen = 0;
    const bool ok_now = run(s, [&] { return ok(s) || s.status().ended(); }, [](AskPrompt& p) { FAIL() << p.request.prompt; },
                            60s) &&
                        ok(s);
    if (ok_now) {
      ++logged_in;
    } else {
      failures += "round " + std::to_string(round) + ": " + s.screen().screen_text() + "\n";
    }
  }
  ::kill(flooder, SIGKILL);
  ::waitpid(flooder, nullptr, 0);
  EXPECT_EQ(logged_in, 40) << failures;
}
