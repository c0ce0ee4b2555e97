// The control server through real loopback sockets. The window side is scripted: a thread
// answers the requests the server hands over, as the window's frame would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ai/control_server.hpp"
#include "support/control_client.hpp"
#include "support/wait.hpp"

namespace calv {
namespace {

using testing::ControlClient;
using testing::kHangLimit;
using testing::wait_until;

// The window's side: answers "__hello" as told, echoes every other command with its
// arguments, drops "drop" unanswered and keeps "hold" until the test releases it.
struct ScriptedWindow {
  std::shared_ptr<ControlServer> server;
  // Guards the flags and both vectors below, which the repaint hook, the window thread and the
  // test's own thread share.
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false, stop = false;
  bool accept_callers = true;
  std::vector<AiJson> hellos;  // the "__hello" arguments seen
  // Keeping a sender here leaves its request pending; destroying it would count as an answer that
  // never comes.
  std::vector<OneShotSender<AiJson>> held;
  std::thread thread;

  explicit ScriptedWindow(ControlServerOptions options = {}) {
    options.repaint = [this] {
      std::lock_guard lock(mu);
      woken = true;
      cv.notify_all();
    };
    // A fixed caller makes the "__hello" arguments predictable. A test that sets its own identify
    // keeps it.
    if (!options.identify) options.identify = [](int) { return CallerId{"test (PID 1), lancé par « gtest »", "test|gtest", {}}; };
    auto started = ControlServer::start(std::move(options));
    EXPECT_TRUE(started.has_value());
    server = std::move(*started);
    // Started last, because run() reads server without the lock. A repaint that came earlier is
    // not lost: woken is already set when the thread first waits.
    thread = std::thread([this] { run(); });
  }
  ~ScriptedWindow() {
    {
      std::lock_guard lock(mu);
      stop = true;
      cv.notify_all();
    }
    // Joined after the lock is released, since run() needs mu to wake and see stop. The thread
    // must end before the members it uses are destroyed.
    thread.join();
  }
  void run() {
    for (;;) {
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return woken || stop; });
        if (stop) return;
        // Cleared before the requests are taken, so a repaint that arrives while they are being
        // answered sets it again and brings another pass.
        woken = false;
      }
      for (AiRequest& rq : server->take_requests()) {
        std::lock_guard lock(mu);
        if (rq.cmd == "__hello") {
          hellos.push_back(rq.args);
          (void)rq.reply.send(AiJson{{"ok", accept_callers}});
        } else if (rq.cmd == "drop") {
          // the reply channel goes with the request
        } else if (rq.cmd == "hold") {
          // Moving the sender out of the request lets it outlive this batch; the "drop" branch
          // leaves it behind to be destroyed.
          held.push_back(std::move(rq.reply));
        } else {
          (void)rq.reply.send(AiJson{{"ok", true}, {"result", AiJson{{"cmd", rq.cmd}, {"args", rq.args}}}});
        }
      }
    }
  }
  // Takes mu itself, and the mutex is not recursive, so a test must call this before locking mu,
  // not while holding it.
  std::size_t hello_count() {
    std::lock_guard lock(mu);
    return hellos.size();
  }
  // Nothing is escaped, so cmd must be plain text. extra goes in just before the closing brace and
  // has to bring its own leading comma, as in ,"args":{"x":1.5}.
  std::string request(const std::string& cmd, const std::string& extra = "") const {
    return R"({"token":")" + server->token() + R"(","cmd":")" + cmd + "\"" + extra + "}\n";
  }
};

// The reply without its final newline, to match what the client's line() returns.
std::string error_line(std::string_view text) { return control_reply_line(ai_error_reply(text)).substr(0, control_reply_line(ai_error_reply(text)).size() - 1); }

TEST(ControlServer, ChecksInTheirOrder) {
  ScriptedWindow w;
  const std::string good = w.server->token();
  ControlClient c(w.server->port());
  ASSERT_TRUE(c.connected());
  struct Case {
    std::string what;
    bool enabled;
    std::string line;
    std::string reply_start;
  };
  // The pairs of faults fix the order of the checks: invalid JSON is reported even when control is
  // off, so parsing comes first; a wrong token with control off gets the "disabled" error, so the
  // switch comes before the token. Valid JSON that is not an object fails as a token fault.
  const Case cases[] = {
      {"off, right token", false, w.request("app_state"), error_line(kControlDisabled)},
      {"off, wrong token", false, R"({"token":"x","cmd":"app_state"})" "\n", error_line(kControlDisabled)},
      {"off, invalid JSON", false, "{\n", R"({"error":"JSON invalide : )"},
      {"63 digits", true, R"({"token":")" + good.substr(0, 63) + R"(","cmd":"a"})" "\n", error_line(kControlTokenRefused)},
      {"65 digits", true, R"({"token":")" + good + R"(0","cmd":"a"})" "\n", error_line(kControlTokenRefused)},
      {"a number", true, R"({"token":12,"cmd":"a"})" "\n", error_line(kControlTokenRefused)},
      {"no token", true, R"({"cmd":"a"})" "\n", error_line(kControlTokenRefused)},
      {"not an object", true, "[1,2]\n", error_line(kControlTokenRefused)},
      {"empty line", true, "\n", R"({"error":"JSON invalide : )"},
      {"deep nesting", true, std::string(100'000, '[') + "\n",
       R"({"error":"JSON invalide : recursion limit exceeded at line 1 column 129","ok":false})"},
      {"right token, CRLF", true, w.request("app_state").insert(w.request("app_state").size() - 1, "\r"),
       R"({"ok":true,"result":{"args":null,"cmd":"app_state"}})"},
      {"only the token", true, R"({"token":")" + good + "\"}\n", R"({"ok":true,"result":{"args":null,"cmd":""}})"},
      {"arguments kept", true, w.request("mouse_click", R"(,"args":{"x":1.5,"y":2},"extra":true)"),
       R"({"ok":true,"result":{"args":{"x":1.5,"y":2},"cmd":"mouse_click"}})"},
  };
  for (const Case& k : cases) {
    // Switching here cannot affect the previous case, whose reply has already been read.
    w.server->set_enabled(k.enabled);
    ASSERT_TRUE(c.send(k.line)) << k.what;
    auto reply = c.line();
    ASSERT_TRUE(reply.has_value()) << k.what;  // the connection stays open through all of them
    EXPECT_TRUE(reply->starts_with(k.reply_start)) << k.what << ": " << *reply;
  }
  EXPECT_EQ(w.hello_count(), 1u);  // asked once, before the first command that passed
}

TEST(ControlServer, LineLengthLimitCountsTheLineWithoutItsEnd) {
  ScriptedWindow w;
  const std::string head = R"({"token":")" + w.server->token() + R"(","cmd":"long","pad":")";
  // The 2 is for the closing quote and brace. With a 64-digit token, head is 96 characters, so a
  // total of 1,000,000 takes 999,902 letters of padding.
  auto line_of = [&](std::size_t total) { return head + std::string(total - head.size() - 2, 'a') + "\"}"; };
  ControlClient ok(w.server->port());
  ASSERT_EQ(line_of(1'000'000).size(), 1'000'000u);
  // With CR and LF this sends 1,000,002 bytes and is still accepted, so neither end character
  // counts towards the limit.
  ASSERT_TRUE(ok.send(line_of(1'000'000) + "\r\n"));
  auto reply = ok.line();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->starts_with(R"({"ok":true,"result":{"args":null,"cmd":"long"}})")) << reply->substr(0, 80);

  ControlClient too_long(w.server->port());
  ASSERT_TRUE(too_long.send(line_of(1'000'001) + "\n"));
  EXPECT_TRUE(too_long.at_end());
}

TEST(ControlServer, HelloOncePerConnectionAndRefusalCloses) {
  ScriptedWindow w;
  {
    ControlClient a(w.server->port());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(a.send(w.request("app_state")));
      ASSERT_TRUE(a.line().has_value());
    }
    EXPECT_EQ(w.hello_count(), 1u);
    ControlClient b(w.server->port());
    ASSERT_TRUE(b.send(w.request("app_state")));
    ASSERT_TRUE(b.line().has_value());
    EXPECT_EQ(w.hello_count(), 2u);
    std::lock_guard lock(w.mu);
    EXPECT_EQ(w.hellos[0], (AiJson{{"key", "test|gtest"}, {"who", "test (PID 1), lancé par « gtest »"}}));
  }
  {
    std::lock_guard lock(w.mu);
    // Changed under mu because the window thread reads it for each hello. Only a new connection
    // asks again, hence the fresh client below.
    w.accept_callers = false;
  }
  ControlClient refused(w.server->port());
  ASSERT_TRUE(refused.send(w.request("app_state")));
  EXPECT_EQ(refused.line(), error_line(kControlCallerRefused));
  EXPECT_TRUE(refused.at_end());
}

TEST(ControlServer, UnansweredRequestsTimeOutOnTheServersClock) {
  // Declared before the window so that it outlives the server holding its address.
  FakeClock clock;
  ControlServerOptions o;
  o.clock = &clock;
  ScriptedWindow w(o);
  ControlClient c(w.server->port());
  // A dropped request is answered at once: the clock never moves for it.
  ASSERT_TRUE(c.send(w.request("drop")));
  EXPECT_EQ(c.line(), error_line(kControlNoAnswer));

  ASSERT_TRUE(c.send(w.request("hold")));
  // Time may move only once the window holds the request; advancing earlier could pass before the
  // server's wait had begun.
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(w.mu);
    return w.held.size() == 1;
  }));
  // The two steps add up to 30 seconds, and no real time has to pass.
  clock.advance(std::chrono::seconds(29));
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(c.line(), error_line(kControlNoAnswer));
  // The late answer is discarded; the connection serves the next request.
  {
    std::lock_guard lock(w.mu);
    (void)w.held[0].send(AiJson{{"ok", true}, {"result", "late"}});
  }
  ASSERT_TRUE(c.send(w.request("next")));
  // If the late answer had been queued for the client, this read would return it instead of the
  // reply to "next".
  EXPECT_EQ(c.line(), R"({"ok":true,"result":{"args":null,"cmd":"next"}})");
}

TEST(ControlServer, ConnectionsGetTheirOwnAnswers) {
  ScriptedWindow w;
  std::vector<std::unique_ptr<ControlClient>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(std::make_unique<ControlClient>(w.server->port()));
  for (int round = 0; round < 3; ++round) {
    // All four clients send before any reply is read, so their requests overlap. Client 2 in round
    // 1 must then get "c2_1" and no other name.
    for (std::size_t i = 0; i < clients.size(); ++i)
      ASSERT_TRUE(clients[i]->send(w.request("c" + std::to_string(i) + "_" + std::to_string(round))));
    for (std::size_t i = 0; i < clients.size(); ++i)
      EXPECT_EQ(clients[i]->line(), R"({"ok":true,"result":{"args":null,"cmd":"c)" + std::to_string(i) + "_" +
                                        std::to_string(round) + "\"}}");
  }
}

TEST(ControlServer, WindowGoneClosesTheConnection) {
  auto started = ControlServer::start();
  ASSERT_TRUE(started.has_value());
  std::shared_ptr<ControlServer> server = std::move(*started);
  ControlClient c(server->port());
  ASSERT_TRUE(c.connected());
  // No window ever answers: the hello waits; dropping the server's requests ends it.
  ASSERT_TRUE(c.send(R"({"token":")" + server->token() + "\",\"cmd\":\"x\"}\n"));
  std::vector<AiRequest> got;
  // There is no repaint hook here, so the test polls for the request itself and becomes the only
  // owner of its reply channel.
  ASSERT_TRUE(wait_until([&] {
    for (auto& r : server->take_requests()) got.push_back(std::move(r));
    return !got.empty();
  }));
  EXPECT_EQ(got[0].cmd, "__hello");
  got.clear();  // dropped unanswered
  // A lost hello counts as a refusal and ends the connection, unlike a lost command, which gets
  // the "no answer" error and leaves it open.
  EXPECT_EQ(c.line(), error_line(kControlCallerRefused));
  EXPECT_TRUE(c.at_end());
}

// A python3 process connects: the server finds it through /proc with its real executable
// and the name of the process that started it (this test).
TEST(ControlServer, IdentifiesARealClientProcess) {
  // The system's python3 (not a version manager's shim, whose process would be another).
  const char* python3 = "/usr/bin/python3";
  if (!std::filesystem::exists(python3)) GTEST_SKIP() << "python3 missing";
  ControlServerOptions o;
  o.identify = [](int fd) { return identify_caller(fd); };
  ScriptedWindow w(o);
  // The request travels as an argument, newline included, so it needs no quoting inside the
  // script. The client prints one reply line and exits.
  const std::string script =
      "import socket,sys\n"
      "s=socket.create_connection(('127.0.0.1'," + std::to_string(w.server->port()) + "))\n"
      "s.sendall(sys.argv[1].encode())\n"
      "f=s.makefile()\n"
      "sys.stdout.write(f.readline())\n";
  const std::string line = w.request("app_state");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(python3, "python3", "-c", script.c_str(), line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string printed;
  char buf[4096];
  // The read ends only when every write end of the pipe is closed, which is why the parent closes
  // its own first. Reading before waitpid also keeps the child from blocking on a full pipe.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) printed.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  EXPECT_EQ(printed, "{\"ok\":true,\"result\":{\"args\":null,\"cmd\":\"app_state\"}}\n");
  ASSERT_EQ(w.hello_count(), 1u);
  // The path may be a symbolic link, while the server reports the executable it leads to.
  const std::string python = std::filesystem::canonical(python3);
  const std::string parent = process_name(::getpid());
  std::lock_guard lock(w.mu);
  EXPECT_EQ(w.hellos[0]["key"], python + "|" + parent);
  EXPECT_EQ(w.hellos[0]["who"], python + " (PID " + std::to_string(pid) + "), lancé par « " + parent + " »");
}

// A socket opened by another user's program is closed without a word: the token file is
// this user's alone, so such a caller could only be guessing.
TEST(ControlServer, OtherUsersAreNotServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ControlServerOptions o;
  o.identify = [](int fd) { return identify_caller(fd); };
  ScriptedWindow w(o);
  const std::uint16_t port = w.server->port();
  const std::string line = w.request("app_state");
  // Only the forking thread exists in the child, so it uses nothing of the window or server: just
  // the port and line copied beforehand, then _exit.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because once the user is no longer root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ControlClient c(port);
    // The exit code tells the parent which step failed: 3 for the change of user, 4 for connecting
    // or sending, 5 for a connection that was not closed.
    if (!c.connected() || !c.send(line)) ::_exit(4);
    ::_exit(c.at_end() ? 0 : 5);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // The caller was turned away before the window was asked about it, even though its token was
  // right.
  EXPECT_EQ(w.hello_count(), 0u);
}

}  // namespace
}  // namespace calv
