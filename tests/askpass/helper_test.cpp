#include <gtest/gtest.h>
#include <stdlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "askpass/askpass_helper.hpp"
#include "askpass/askpass_server.hpp"
#include "askpass_test_util.hpp"
#include "support/closed_port.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::run_self;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

Env helper_env(const AskpassServer& s, std::string token, const char* sid) {
  Env e = {{"ZV_ASKPASS_HELPER", "1"},
           {"ZV_ASKPASS_PORT", std::to_string(s.port())},
           {"ZV_ASKPASS_TOKEN", std::move(token)}};
  if (sid) e.emplace_back("ZV_ASKPASS_SID", sid);
  return e;
}

// Answers every request with `answer` (nullopt: no answer, or a refusal with `refuse`) and
// records the sids.
struct Responder {
  Responder(AskpassServer& s, std::optional<std::string> answer, bool refuse = false) : server(s) {
    thread = std::thread([this, answer, refuse] {
      while (!stop) {
        for (auto& r : server.take_requests()) {
          sids.push_back(r.sid);
          prompts.push_back(r.prompt);
          if (refuse) r.cancel();
          else (void)r.reply.send(answer ? std::optional<SecretString>(SecretString(*answer)) : std::nullopt);
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ~Responder() { finish(); }
  void finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  AskpassServer& server;
  std::atomic<bool> stop{false};
  std::vector<std::uint64_t> sids;
  std::vector<std::string> prompts;
  std::thread thread;
};

}  // namespace

TEST(AskpassHelper, PrintsTheAnswerAndCarriesSid) {
  auto s = AskpassServer::start();
  ASSERT_TRUE(s);
  Responder resp(*s, "hunter2");
  std::string token(s->token().view());
  auto r = run_self("alice@h's password: ", helper_env(*s, token, "+1099511627783"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "hunter2\n");
  r = run_self("p", helper_env(*s, token, "not-a-number"));
  EXPECT_EQ(r.code, 0);
  r = run_self("p", helper_env(*s, token, nullptr));
  EXPECT_EQ(r.code, 0);
  resp.finish();
  EXPECT_EQ(resp.sids, (std::vector<std::uint64_t>{1099511627783u, 0u, 0u}));
  EXPECT_EQ(resp.prompts[0], "alice@h's password: ");
}

// A bridge that closes the helper's first connections before reading them (it made room for
// other prompts): the helper connects again and the answer still comes through.
TEST(AskpassHelper, ConnectsAgainWhenDroppedBeforeAnyReply) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::string heard;
  std::thread bridge([&] {
    for (int i = 0; i < 3; ++i) {
      const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      if (i < 2) {
        ::close(c);  // dropped without a byte of reply
        continue;
      }
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
        heard.append(buf, static_cast<std::size_t>(n));
        if (heard.find('\n') != std::string::npos) break;
      }
      const std::string reply = "{\"answer\":\"pw\"}\n";
      (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  });
  auto r = run_self("Password: ", {{"ZV_ASKPASS_HELPER", "1"},
                                   {"ZV_ASKPASS_PORT", std::to_string(ntohs(a.sin_port))},
                                   {"ZV_ASKPASS_TOKEN", "t"}});
  ::shutdown(listener, SHUT_RDWR);
  bridge.join();
  ::close(listener);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "pw\n");
  EXPECT_NE(heard.find("\"prompt\":\"Password: \""), std::string::npos) << heard;
}

// Both lines are JSON written by the program's one JSON writer and read back by the other
// side: whatever the answer and the prompt hold arrives unchanged, ill-formed UTF-8 as U+FFFD.
TEST(AskpassHelper, AnswersAndPromptsCrossTheLineUnchanged) {
  struct Case {
    std::string text;
    std::string arrives;
  } cases[] = {
      {"pass\"word\\", "pass\"word\\"},
      {"tab\there\rcr\x01\x1f\x7f", "tab\there\rcr\x01\x1f\x7f"},
      {"mot de passe é € 😀 /", "mot de passe é € 😀 /"},
      {"bad \xC3 and \xFF end", "bad \xEF\xBF\xBD and \xEF\xBF\xBD end"},
      {std::string(20000, 'x') + "\"", std::string(20000, 'x') + "\""},
  };
  auto s = AskpassServer::start();
  ASSERT_TRUE(s);
  std::string token(s->token().view());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Responder resp(*s, c.text);
    // The prompt is a command-line argument: it cannot hold a line feed.
    auto r = run_self(c.text, helper_env(*s, token, "7"));
    resp.finish();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.arrives + "\n");
    ASSERT_EQ(resp.prompts.size(), 1u);
    EXPECT_EQ(resp.prompts[0], c.arrives);
  }
}

TEST(AskpassHelper, FailuresExitOneWithNothingPrinted) {
  auto s = AskpassServer::start();
  ASSERT_TRUE(s);
  std::string token(s->token().view());
  {
    Responder resp(*s, "never shown");
    std::string wrong = token;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    for (const std::string& t : {wrong, token + "f", std::string()}) {
      auto r = run_self("p", helper_env(*s, t, "1"));
      EXPECT_EQ(r.code, 1) << t;
      EXPECT_EQ(r.out, "") << t;
    }
    EXPECT_TRUE(resp.sids.empty());
  }
  {
    Responder resp(*s, std::nullopt);  // null answer
    auto r = run_self("p", helper_env(*s, token, "1"));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
  }
  // Nothing listening on the port.
  calv::test::ClosedPort closed;
  auto r = run_self("p", {{"ZV_ASKPASS_HELPER", "1"}, {"ZV_ASKPASS_PORT", std::to_string(closed.port())},
                          {"ZV_ASKPASS_TOKEN", token}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

// A refusal ends the program that asked (ssh would otherwise try again with an empty
// answer); a mere missing answer leaves it alone. Either way the helper exits with 1.
TEST(AskpassHelper, ARefusalStopsTheAskingProgram) {
  auto s = AskpassServer::start();
  ASSERT_TRUE(s);
  const std::string token(s->token().view());
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // The asking program: a shell that notes the stop it is sent, then the helper's code.
  char dir[] = "/tmp/calv_askpass_XXXXXX";
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string script = std::string(dir) + "/asker.sh";
  {
    std::ofstream f(script);
    f << "trap 'echo stopped' TERM\n\"$SELF\" 'Password:'\necho \"code $?\"\n";
  }
  struct Case {
    bool refuse;
    const char* out;
  };
  for (const Case c : {Case{true, "stopped\ncode 1\n"}, Case{false, "code 1\n"}}) {
    SCOPED_TRACE(c.refuse);
    Responder resp(*s, std::nullopt, c.refuse);
    auto env = helper_env(*s, token, "1");
    env.emplace_back("SELF", std::string(self, static_cast<std::size_t>(n)));
    auto r = calv::test::run_program("/bin/sh", script, env);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.code, 0);
    resp.finish();
    EXPECT_EQ(resp.sids.size(), 1u);
  }
  std::filesystem::remove_all(dir);
}

TEST(AskpassHelper, NotInAskpassModeUnlessEveryConditionHolds) {
  char prog[] = "calvanesse", prompt[] = "Password:", extra[] = "x";
  char* two[] = {prog, prompt, nullptr};
  char* three[] = {prog, prompt, extra, nullptr};
  struct Case {
    const char* helper;
    const char* port;
    const char* token;
    int argc;
  } cases[] = {
      {nullptr, "1", "t", 2},      // ZV_ASKPASS_HELPER unset
      {"1", "1", "t", 3},          // wrong argument count
      {"1", "70000", "t", 2},      // port out of range
      {"1", "-1", "t", 2},
      {"1", "", "t", 2},
      {"1", "12ab", "t", 2},
      {"1", nullptr, "t", 2},      // port missing
      {"1", "1", nullptr, 2},      // token missing
      {"1", "1", "\xff\xfe", 2},   // token not valid text
  };
  for (const auto& c : cases) {
    auto set = [](const char* k, const char* v) {
      if (v) ::setenv(k, v, 1); else ::unsetenv(k);
    };
    set("ZV_ASKPASS_HELPER", c.helper);
    set("ZV_ASKPASS_PORT", c.port);
    set("ZV_ASKPASS_TOKEN", c.token);
    EXPECT_EQ(askpass_helper_main(c.argc, c.argc == 2 ? two : three), std::nullopt)
        << (c.port ? c.port : "(no port)");
  }
  // An empty ZV_ASKPASS_HELPER counts as set: with a closed port the relay fails with 1.
  calv::test::ClosedPort closed;
  std::string port = std::to_string(closed.port());
  ::setenv("ZV_ASKPASS_HELPER", "", 1);
  ::setenv("ZV_ASKPASS_PORT", ("+" + port).c_str(), 1);
  ::setenv("ZV_ASKPASS_TOKEN", "t", 1);
  EXPECT_EQ(askpass_helper_main(2, two), std::optional<int>(1));
  for (const char* k : {"ZV_ASKPASS_HELPER", "ZV_ASKPASS_PORT", "ZV_ASKPASS_TOKEN"}) ::unsetenv(k);
}

TEST(AskpassHelper, TheExecutableEntersAskpassModeFirst) {
  std::string exe = std::string(CALV_BUILD_DIR) + "/calvanesse";
  if (::access(exe.c_str(), X_OK) != 0) GTEST_SKIP() << "calvanesse not built";
  auto s = AskpassServer::start();
  ASSERT_TRUE(s);
  Responder resp(*s, "from-window");
  // Arguments that would otherwise make it print its version.
  auto r = calv::test::run_program(exe, "--version", helper_env(*s, std::string(s->token().view()), "9"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "from-window\n");
  resp.finish();
  EXPECT_EQ(resp.prompts, std::vector<std::string>{"--version"});
}
