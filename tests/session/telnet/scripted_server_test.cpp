/*
 * Runs a telnet session against a server played by the test over real loopback sockets, and
 * compares the exact bytes exchanged, the screen and the status texts. Most tests start from
 * connect(), which sets up an Active session with the accepted socket wrapped in a Peer. The test
 * then sends raw bytes through the Peer, reads the replies, and pumps the session before looking
 * at what the network changed. Failures are provoked with a replaced resolver, a refusing port, a
 * reset or a fake clock.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "session/telnet/telnet_parser.hpp"
#include "session/telnet/telnet_session.hpp"
#include "telnet_util.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::LoopbackListener;
using calv::test::Peer;
using calv::test::pump_until;

namespace {

std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int x : bytes) s.push_back(static_cast<char>(x));
  return s;
}

struct Connected {
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  LoopbackListener listener;
  std::unique_ptr<TermSession> session;
  std::unique_ptr<Peer> peer;
};

std::unique_ptr<Connected> connect(unsigned cols, unsigned rows) {
  auto c = std::make_unique<Connected>();
  c->session = start_telnet("127.0.0.1", c->listener.port(), {cols, rows}, 1, c->waker);
  int fd = c->listener.accept(5s);
  // ASSERT cannot be used in a function that returns a value, so a failed accept is recorded here
  // and the set-up goes on.
  EXPECT_GE(fd, 0);
  c->peer = std::make_unique<Peer>(fd);
  EXPECT_TRUE(pump_until(*c->session, *c->waker,
                         [&] { return c->session->status().kind == TermStatus::Kind::Active; }));
  return c;
}

}  // namespace

TEST(TelnetSession, NegotiatesAndReportsTheSize) {
  // A width of 255 puts the byte 255 inside the report, where it must be doubled: 0 255 becomes 0
  // 255 255, so the report takes 10 bytes and not 9.
  auto c = connect(255, 24);
  auto& peer = *c->peer;
  peer.send(b({255, 253, 31}));  // DO NAWS: the size stored at creation, 255 doubled
  EXPECT_EQ(peer.read_n(3 + 10), b({255, 251, 31, 255, 250, 31, 0, 255, 255, 0, 24, 255, 240}));
  // DO for option 24 and the request for its value arrive together. The answers come in that
  // order: WILL (3 bytes), then 4 bytes of header, the 5 letters and the 2 closing bytes.
  peer.send(b({255, 253, 24, 255, 250, 24, 1, 255, 240}));
  EXPECT_EQ(peer.read_n(3 + 11), b({255, 251, 24, 255, 250, 24, 0}) + "XTERM" + b({255, 240}));
  // Five requests, five answers of 3 bytes: echo (1) and suppress-go-ahead (3) are accepted in the
  // directions asked, while DO 39 gets WONT (252) and WILL 5 gets DONT (254).
  peer.send(b({255, 251, 1, 255, 251, 3, 255, 253, 3, 255, 253, 39, 255, 251, 5}));
  EXPECT_EQ(peer.read_n(15), b({255, 253, 1, 255, 253, 3, 255, 251, 3, 255, 252, 39, 255, 254, 5}));
  // A later resize sends a new report through the writer, then typed bytes follow it.
  c->session->resize(100, 30);
  // Typed bytes change on the way out: the carriage return gains a line feed and 255 is doubled,
  // so 4 bytes become 6.
  c->session->send_bytes("ls\r" + b({255}));
  EXPECT_EQ(peer.read_n(9 + 6), b({255, 250, 31, 0, 100, 0, 30, 255, 240}) + "ls\r\n" + b({255, 255}));
}

TEST(TelnetSession, NoSizeReportUnlessAsked) {
  auto c = connect(80, 24);
  // No DO 31 came from the peer, so this must put nothing on the wire: a report would make 255,
  // not x, the first byte read.
  c->session->resize(90, 20);
  c->session->send_bytes("x");
  EXPECT_EQ(c->peer->read_n(1), "x");
}

TEST(TelnetSession, DataWithSplitCommandsAndDoubledIac) {
  auto c = connect(80, 24);
  auto& s = *c->session;
  auto& peer = *c->peer;
  // Each piece is taken by the session before the next is sent: four separate reads.
  peer.send("ab" + b({255}));
  ASSERT_TRUE(calv::test::wait_taken(peer, s));
  // The first byte completes the pair opened by the previous read and gives one literal 255. The
  // last opens a command that two more sends finish: 255, 251, 1 is answered with 255, 253, 1.
  peer.send(b({255}) + "cd" + b({255}));
  ASSERT_TRUE(calv::test::wait_taken(peer, s));
  peer.send(b({251}));
  ASSERT_TRUE(calv::test::wait_taken(peer, s));
  peer.send(b({1}) + "ef");
  EXPECT_EQ(peer.read_n(3), b({255, 253, 1}));
  ASSERT_TRUE(pump_until(s, *c->waker, [&] { return s.screen().screen_text().find("ef") != std::string::npos; }));
  // The lone 255 is not valid UTF-8: one replacement character.
  EXPECT_EQ(s.screen().lines(0, 1)[0], "ab\xEF\xBF\xBD" "cdef");
}

TEST(TelnetSession, PeerCloseAndUserCloseTexts) {
  auto c = connect(80, 24);
  c->peer->close();
  ASSERT_TRUE(pump_until(*c->session, *c->waker, [&] { return c->session->status().ended(); }));
  EXPECT_EQ(c->session->status().text, "Connexion fermée par l'hôte distant");

  auto d = connect(80, 24);
  d->session->close();
  EXPECT_EQ(d->session->status().text, "Session fermée");
  EXPECT_TRUE(d->peer->sees_eof(3s));
  // The condition never holds, so the pump runs for its 200 ms and gives a late end event the
  // chance to replace the text, which it must not.
  pump_until(*d->session, *d->waker, [] { return false; }, 200ms);
  EXPECT_EQ(d->session->status().text, "Session fermée");
}

TEST(TelnetSession, ResizeAndCloseDoNotWaitForAPeerThatStopsReading) {
  auto c = connect(80, 24);
  auto& peer = *c->peer;
  peer.send(b({255, 253, 31}));  // DO NAWS: resizes then queue size reports
  EXPECT_EQ(peer.read_n(3 + 9), b({255, 251, 31, 255, 250, 31, 0, 80, 0, 24, 255, 240}));
  // Far more than the socket buffers hold: the writer thread blocks in a write.
  for (int i = 0; i < 64; ++i) c->session->send_bytes(std::string(1 << 20, 'x'));
  int unread = -1, last = -2, still = 0;
  for (auto until = std::chrono::steady_clock::now() + 30s; still < 5 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
    ::ioctl(peer.fd(), FIONREAD, &unread);
    // The writer counts as stuck once the unread amount has repeated five times, 20 ms apart.
    // Samples 400, 900, 900, 900, 900, 900, 900 end the loop at the seventh. Zero never counts,
    // since the data may not have arrived yet.
    still = unread == last && unread > 0 ? still + 1 : 0;
    last = unread;
  }
  ASSERT_GT(unread, 0) << "nothing reached the peer";
  // Only a wait on the blocked write would take this long.
  auto t0 = std::chrono::steady_clock::now();
  c->session->resize(100, 30);
  c->session->close();
  EXPECT_EQ(c->session->status().text, "Session fermée");
  // Destruction is inside the timed span, so a destructor that waited for the blocked writer would
  // show too.
  c->session.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(TelnetSession, StatusWhileConnecting) {
  auto waker = std::make_shared<Waker>();
  LoopbackListener l;
  // Name resolution held until the test has seen the progress text.
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  TelnetOptions slow;
  slow.resolve = [released](const std::string& host, std::uint16_t port) {
    released.wait();
    return telnet_resolve_system(host, port);
  };
  auto s = start_telnet("127.0.0.1", l.port(), {}, 1, waker, system_clock(), slow);
  EXPECT_EQ(s->status().label(), "Démarrage…");
  std::string want = "Connexion à 127.0.0.1:" + std::to_string(l.port()) + "…";
  EXPECT_TRUE(pump_until(*s, *waker, [&] { return s->status().label() == want; }));
  EXPECT_EQ(s->status().kind, TermStatus::Kind::Text);
  // start_telnet has already returned while the resolver waited, so resolving does not run on this
  // thread. The connection then completes from the listener's backlog, with no accept here.
  release->set_value();
  EXPECT_TRUE(pump_until(*s, *waker, [&] { return s->status().kind == TermStatus::Kind::Active; }));
  EXPECT_EQ(s->status().label(), "Active");
}

TEST(TelnetSession, FailureTexts) {
  auto waker = std::make_shared<Waker>();
  // Takes the session over and destroys it on return. If it never ends, the text of the moment
  // comes back and the comparison fails.
  auto ended_text = [&](std::unique_ptr<TermSession> s) {
    pump_until(*s, *waker, [&] { return s->status().ended(); });
    return s->status().text;
  };
  calv::test::ClosedPort closed;
  const std::uint16_t closed_port = closed.port();
  EXPECT_EQ(ended_text(start_telnet("127.0.0.1", closed_port, {}, 1, waker)),
            "Connexion impossible : Connection refused (os error 111)");

  TelnetOptions no_name;
  no_name.resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<TelnetAddress>> {
    return fail("Name or service not known");
  };
  EXPECT_EQ(ended_text(start_telnet("x.invalid", 23, {}, 1, waker, system_clock(), no_name)),
            "Nom introuvable : Name or service not known");

  TelnetOptions no_address;
  no_address.resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<TelnetAddress>> {
    return std::vector<TelnetAddress>{};
  };
  EXPECT_EQ(ended_text(start_telnet("empty", 23, {}, 1, waker, system_clock(), no_address)),
            "Connexion impossible : aucune adresse");

  // The last address's error is the one reported; the first refused one is skipped over.
  auto real = telnet_resolve_system("127.0.0.1", closed_port);
  ASSERT_TRUE(real);
  LoopbackListener open;
  auto good = telnet_resolve_system("127.0.0.1", open.port());
  TelnetOptions two;
  two.resolve = [&](const std::string&, std::uint16_t) -> Result<std::vector<TelnetAddress>> {
    return std::vector<TelnetAddress>{(*real)[0], (*good)[0]};
  };
  auto s = start_telnet("two", 23, {}, 1, waker, system_clock(), two);
  EXPECT_TRUE(pump_until(*s, *waker, [&] { return s->status().kind == TermStatus::Kind::Active; }));
  EXPECT_GE(open.accept(2s), 0);

  // A receive error (the peer resets the connection).
  auto c = connect(80, 24);
  // Linger on with zero seconds makes close() send a reset instead of an orderly end, so the
  // session's read fails rather than returning 0.
  linger lg{1, 0};
  ::setsockopt(c->peer->fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  c->peer->close();
  ASSERT_TRUE(pump_until(*c->session, *c->waker, [&] { return c->session->status().ended(); }));
  EXPECT_EQ(c->session->status().text, "Connexion interrompue : Connection reset by peer (os error 104)");
}

TEST(TelnetSession, CloseWhileConnectingLeavesNoSocket) {
  auto waker = std::make_shared<Waker>();
  std::size_t before = calv::test::open_fd_count();
  for (int i = 0; i < 20; ++i) {
    LoopbackListener l;
    {
      auto s = start_telnet("127.0.0.1", l.port(), {}, 1, waker);
      // Odd rounds wait i / 2 ms (0 for round 1, 9 for round 19) and even rounds not at all, so
      // that the close falls at different stages of connecting.
      if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i / 2));
      s->close();
    }  // dropped at once, as closing a tab does
    int fd = l.accept(1s);
    if (fd >= 0) {
      // Whatever reached the server is closed from our side.
      Peer p(fd);
      EXPECT_TRUE(p.sees_eof(3s)) << "round " << i;
    }
  }
  std::size_t after = 0;
  // Descriptors may be released on another thread after the session is gone, so the count gets
  // about 2 s to fall back.
  for (int i = 0; i < 200; ++i) {
    after = calv::test::open_fd_count();
    if (after <= before) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(after, before);
}

TEST(TelnetSession, ConnectTimeOutIsMeasuredWithTheSessionsClock) {
  // A listener that never accepts, its backlog already full: the handshake gets no answer.
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(lfd, 0), 0);
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a filler that finds the queue full gets no answer and would hold up
    // the test.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  // The accept queue is full once it holds more than its limit (a listening socket reports
  // both in tcp_info).
  auto backlog_full = [&] {
    tcp_info info{};
    socklen_t n = sizeof info;
    // tcpi_unacked is the queue's length and tcpi_sacked its limit: with a limit of 0, one
    // completed handshake gives 1 > 0.
    return ::getsockopt(lfd, IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_unacked > info.tcpi_sacked;
  };
  for (int i = 0; i < 1000 && !backlog_full(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(backlog_full());
  // The default time-out (8 s) passes on the session's clock, not on the wall's.
  auto waker = std::make_shared<Waker>();
  FakeClock clock;
  auto s = start_telnet("127.0.0.1", ntohs(a.sin_port), {}, 1, waker, clock);
  // Each check of the condition moves the fake clock by 1 s, so about eight checks use up the
  // time-out.
  ASSERT_TRUE(pump_until(*s, *waker, [&] {
    clock.advance(1s);
    return s->status().ended();
  }, 60s));
  EXPECT_EQ(s->status().text, "Connexion impossible : Connection timed out (os error 110)");
  for (int fd : fillers) ::close(fd);
  ::close(lfd);
}
