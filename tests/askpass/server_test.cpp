#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "askpass/askpass_server.hpp"
#include "askpass_test_util.hpp"
#include "support/wait.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::connect_loopback;
using calv::test::read_until_close;
using calv::test::send_text;

namespace {

std::string request_line(const std::string& prompt, std::uint64_t sid, const std::string& token) {
  nlohmann::ordered_json j;
  j["prompt"] = prompt;
  j["sid"] = sid;
  j["token"] = token;
  return j.dump() + "\n";
}

std::vector<AskpassRequest> wait_requests(AskpassServer& s, std::size_t n) {
  std::vector<AskpassRequest> got;
  for (int i = 0; i < 500 && got.size() < n; ++i) {
    for (auto& r : s.take_requests()) got.push_back(std::move(r));
    if (got.size() < n) std::this_thread::sleep_for(10ms);
  }
  return got;
}

}  // namespace

TEST(AskpassServer, TokenIsFreshHexAndRequestRoundTrips) {
  auto s = AskpassServer::start();
  auto s2 = AskpassServer::start();
  ASSERT_TRUE(s && s2);
  std::string token(s->token().view());
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, std::string(s2->token().view()));
  EXPECT_NE(s->port(), 0);

  auto waker = std::make_shared<Waker>();
  std::atomic<int> wakes{0};
  waker->install([&] { ++wakes; }, std::thread::id());
  s->set_waker(waker);

  int fd = connect_loopback(s->port());
  ASSERT_GE(fd, 0);
  // Extra bytes after the line are ignored.
  send_text(fd, request_line("Pass \"word\": é", 42, token) + "garbage after the line");
  auto reqs = wait_requests(*s, 1);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].sid, 42u);
  EXPECT_EQ(reqs[0].prompt, "Pass \"word\": é");
  EXPECT_GE(wakes.load(), 1);
  ASSERT_TRUE(reqs[0].reply.send(std::optional<SecretString>(SecretString("s3cr\"et"))));
  auto reply = read_until_close(fd, 5000);
  ::close(fd);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, "{\"answer\":\"s3cr\\\"et\"}\n");

  // No answer, and a dropped reply channel, both give null.
  fd = connect_loopback(s->port());
  send_text(fd, "{\"token\":\"" + token + "\",\"sid\":-5}\n");
  reqs = wait_requests(*s, 1);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].sid, 0u);  // not a non-negative integer
  EXPECT_EQ(reqs[0].prompt, "");
  reqs.clear();
  reply = read_until_close(fd, 5000);
  ::close(fd);
  EXPECT_EQ(reply, std::optional<std::string>("{\"answer\":null}\n"));
}

TEST(AskpassServer, BadRequestsAreClosedWithoutReplyOrRequest) {
  AskpassServerOptions opt;
  opt.read_timeout = 300ms;
  auto s = AskpassServer::start(opt);
  ASSERT_TRUE(s);
  std::string token(s->token().view());
  std::string last_differs = token;
  last_differs.back() = last_differs.back() == 'a' ? 'b' : 'a';
  const std::string lines[] = {
      request_line("p", 1, last_differs),
      request_line("p", 1, token + "0"),  // 65 digits
      request_line("p", 1, ""),
      "{\"prompt\":\"p\",\"sid\":1}\n",
      "{\"prompt\":\"p\",\"sid\":1,\"token\":5}\n",
      "not json\n",
      std::string(70000, '[') + "\n",  // over the size cap
      "[" + std::string(200, '[') + std::string(201, ']') + "\n",
  };
  for (const auto& line : lines) {
    int fd = connect_loopback(s->port());
    ASSERT_GE(fd, 0);
    send_text(fd, line);
    auto reply = read_until_close(fd, 3000);
    ::close(fd);
    EXPECT_EQ(reply, std::optional<std::string>("")) << line.substr(0, 80);
  }
  EXPECT_TRUE(s->take_requests().empty());
}

TEST(AskpassServer, SilentClientIsDroppedAfterReadTimeout) {
  AskpassServerOptions opt;
  opt.read_timeout = 200ms;
  auto s = AskpassServer::start(opt);
  ASSERT_TRUE(s);
  int fd = connect_loopback(s->port());
  auto t0 = std::chrono::steady_clock::now();
  auto reply = read_until_close(fd, 5000);
  auto waited = std::chrono::steady_clock::now() - t0;
  ::close(fd);
  ASSERT_TRUE(reply) << "the connection was never closed";
  EXPECT_EQ(*reply, "");
  EXPECT_GE(waited, 150ms);
  // A client that drips bytes without a line feed is held to the same total time.
  fd = connect_loopback(s->port());
  for (int i = 0; i < 6; ++i) {
    send_text(fd, "{");
    std::this_thread::sleep_for(60ms);
  }
  reply = read_until_close(fd, 2000);
  ::close(fd);
  EXPECT_EQ(reply, std::optional<std::string>(""));
}

TEST(AskpassServer, SimultaneousConnectionsAreCapped) {
  AskpassServerOptions opt;
  opt.max_connections = 3;
  auto s = AskpassServer::start(opt);
  ASSERT_TRUE(s);
  std::string token(s->token().view());
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(connect_loopback(s->port()));
    send_text(held.back(), request_line("p", 1, token));
  }
  auto reqs = wait_requests(*s, 3);
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(s->open_connections(), 3u);
  // A fourth is closed at once while three wait for their answers.
  int extra = connect_loopback(s->port());
  send_text(extra, request_line("p", 1, token));
  EXPECT_EQ(read_until_close(extra, 3000), std::optional<std::string>(""));
  ::close(extra);
  // Answering frees the slots.
  reqs.clear();
  for (int fd : held) {
    EXPECT_EQ(read_until_close(fd, 3000), std::optional<std::string>("{\"answer\":null}\n"));
    ::close(fd);
  }
  for (int i = 0; i < 200 && s->open_connections() != 0; ++i) std::this_thread::sleep_for(10ms);
  int again = connect_loopback(s->port());
  send_text(again, request_line("p", 2, token));
  EXPECT_EQ(wait_requests(*s, 1).size(), 1u);
  ::close(again);
}

TEST(AskpassServer, IdleConnectionsMakeRoomForRealRequestsOldestFirst) {
  AskpassServerOptions opt;
  opt.max_connections = 3;
  opt.read_timeout = 60s;  // only making room can free a slot within this test
  auto s = AskpassServer::start(opt);
  ASSERT_TRUE(s);
  std::string token(s->token().view());
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(connect_loopback(s->port()));
    ASSERT_GE(idle.back(), 0);
    // One at a time, so that their order of arrival is known.
    for (int j = 0; j < 500 && s->open_connections() != idle.size(); ++j) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(s->open_connections(), idle.size());
  }
  // Each real request takes the slot of the connection that has waited longest without a
  // request; the others stay open.
  std::vector<int> real;
  std::vector<AskpassRequest> reqs;
  for (std::size_t i = 0; i < idle.size(); ++i) {
    SCOPED_TRACE(i);
    real.push_back(connect_loopback(s->port()));
    send_text(real.back(), request_line("Password: ", i, token));
    auto got = wait_requests(*s, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sid, i);
    reqs.push_back(std::move(got[0]));
    EXPECT_EQ(read_until_close(idle[i], 5000), std::optional<std::string>(""));
    if (i + 1 < idle.size()) {
      EXPECT_EQ(read_until_close(idle[i + 1], 50), std::nullopt);
    }
    EXPECT_EQ(s->open_connections(), 3u);
  }
  // Every slot now carries a real prompt: those are never dropped, a newcomer is.
  int extra = connect_loopback(s->port());
  send_text(extra, request_line("Password: ", 9, token));
  EXPECT_EQ(read_until_close(extra, 3000), std::optional<std::string>(""));
  ::close(extra);
  for (std::size_t i = 0; i < real.size(); ++i) {
    ASSERT_TRUE(reqs[i].reply.send(std::optional<SecretString>(SecretString("pw"))));
    EXPECT_EQ(read_until_close(real[i], 3000), std::optional<std::string>("{\"answer\":\"pw\"}\n"));
    ::close(real[i]);
    ::close(idle[i]);
  }
}

// A connection in the middle of its request is never pushed out to make room, however long
// it has waited: only one on which nothing ever came is. With no idle connection left, the
// newcomer is the one closed.
TEST(AskpassServer, ConnectionsMidRequestAreNeverPushedOut) {
  AskpassServerOptions opt;
  opt.max_connections = 2;
  opt.read_timeout = 60s;
  auto s = AskpassServer::start(opt);
  ASSERT_TRUE(s);
  const std::string token(s->token().view());
  const std::string line = request_line("Password: ", 1, token);
  // The oldest has sent half of its line, the other nothing.
  const int partial = connect_loopback(s->port());
  send_text(partial, line.substr(0, line.size() / 2));
  ASSERT_TRUE(calv::testing::wait_until([&] { return s->open_connections() == 1; }));
  const int idle = connect_loopback(s->port());
  ASSERT_TRUE(calv::testing::wait_until([&] { return s->open_connections() == 2; }));

  const int real = connect_loopback(s->port());
  send_text(real, request_line("Password: ", 2, token));
  auto got = wait_requests(*s, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sid, 2u);
  EXPECT_EQ(read_until_close(idle, 5000), std::optional<std::string>(""));  // the idle one went
  EXPECT_EQ(read_until_close(partial, 50), std::nullopt);                  // the partial one stays

  // No idle connection: a newcomer is closed, the partial request goes on and arrives.
  const int extra = connect_loopback(s->port());
  EXPECT_EQ(read_until_close(extra, 5000), std::optional<std::string>(""));
  send_text(partial, line.substr(line.size() / 2));
  auto late = wait_requests(*s, 1);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].sid, 1u);
  ASSERT_TRUE(late[0].reply.send(std::optional<SecretString>(SecretString("a"))));
  ASSERT_TRUE(got[0].reply.send(std::optional<SecretString>(SecretString("b"))));
  EXPECT_EQ(read_until_close(partial, 3000), std::optional<std::string>("{\"answer\":\"a\"}\n"));
  EXPECT_EQ(read_until_close(real, 3000), std::optional<std::string>("{\"answer\":\"b\"}\n"));
  for (int fd : {partial, idle, real, extra}) ::close(fd);
}

TEST(AskpassServer, ProcessWideServerAndEnvironment) {
  EXPECT_TRUE(askpass_take_requests().empty());
  auto env = askpass_env(7 | kAskpassSftpBit);
  ASSERT_EQ(env.size(), 6u);
  const char* keys[] = {"SSH_ASKPASS", "SSH_ASKPASS_REQUIRE", "ZV_ASKPASS_HELPER",
                        "ZV_ASKPASS_PORT", "ZV_ASKPASS_TOKEN", "ZV_ASKPASS_SID"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(env[i].first, keys[i]);
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self);
  EXPECT_EQ(env[0].second, std::string(self, static_cast<std::size_t>(n)));
  EXPECT_EQ(env[1].second, "force");
  EXPECT_EQ(env[2].second, "1");
  EXPECT_EQ(env[3].second, std::to_string(askpass_server()->port()));
  EXPECT_EQ(env[4].second, std::string(askpass_server()->token().view()));
  EXPECT_EQ(env[5].second, "1099511627783");
}
