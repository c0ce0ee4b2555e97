// The worker and writer threads against a scripted server on 127.0.0.1: the events in order,
// the first frame and later updates published, update requests and interface messages reaching
// the server through the writer, and every way the worker ends.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "rfb_script.hpp"
#include "session/telnet/telnet_util.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/rfb_des.hpp"
#include "session/vnc/vnc_worker.hpp"

using namespace calv;
using namespace std::chrono_literals;
using calv::test::Bytes;
using calv::test::LoopbackListener;
using calv::test::Peer;

namespace {

std::string msg(const VncMessage& m) { return {m.begin(), m.end()}; }

std::optional<VncEvent> next_event(VncWorkerHandles& h, std::chrono::milliseconds timeout = 10s) {
  auto e = h.events.recv_timeout(timeout);
  if (!e) return std::nullopt;
  return *e;
}

// The end text, skipping progress events.
std::string end_text(VncWorkerHandles& h) {
  // The 10 s wait starts again for each event, so a worker that falls silent makes this return
  // "(no end)" and the comparison fails instead of hanging.
  while (auto e = next_event(h))
    if (e->kind == VncEvent::Kind::Ended) return e->text;
  return "(no end)";
}

struct Session {
  LoopbackListener listener;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  VncWorkerHandles h;
  std::unique_ptr<Peer> peer;
};

// Runs a 3.8 handshake with VNC authentication up to the first full update request.
std::unique_ptr<Session> connected(unsigned w, unsigned h, const std::string& name) {
  auto s = std::make_unique<Session>();
  // The password has ten characters, but VNC authentication keys DES with eight at most, hence
  // "motdepas" in the expected answer below.
  s->h = vnc_start_worker("127.0.0.1", s->listener.port(), SecretString("motdepasse"), s->waker);
  int fd = s->listener.accept(10s);
  EXPECT_GE(fd, 0);
  s->peer = std::make_unique<Peer>(fd);
  Peer& p = *s->peer;
  p.send("RFB 003.008\n");
  EXPECT_EQ(p.read_n(12), "RFB 003.008\n");
  // Two security types are offered, 1 (none) and 2 (VNC authentication); the worker must answer 2
  // even though 1 is listed first.
  p.send(Bytes().bytes({2, 1, 2}));
  EXPECT_EQ(p.read_n(1), "\x02");
  const std::array<std::uint8_t, 16> challenge = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  p.send(std::string(challenge.begin(), challenge.end()));
  auto want = vnc_des_response("motdepas", challenge);
  EXPECT_EQ(p.read_n(16), std::string(want.begin(), want.end()));
  p.send(Bytes().u32(0));
  EXPECT_EQ(p.read_n(1), "\x01");
  p.send(Bytes().server_init(w, h, name));
  // The 50 bytes are 20 of pixel format, 20 of encodings and 10 of update request. Reading them
  // all leaves the stream empty, so each test's own reads start on a message boundary.
  EXPECT_EQ(p.read_n(50), msg(vnc_set_pixel_format()) + msg(vnc_set_encodings()) +
                              msg(vnc_update_request(false, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h))));
  return s;
}

}  // namespace

TEST(VncWorker, SessionFromHandshakeToEnd) {
  auto s = connected(4, 3, "Bureau de test");
  auto& h = s->h;
  auto status = next_event(h);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, VncEvent::status("Connexion à 127.0.0.1:" + std::to_string(s->listener.port()) + "…"));
  auto conn = next_event(h);
  ASSERT_TRUE(conn);
  EXPECT_EQ(*conn, VncEvent::connected("Bureau de test"));
  {
    std::lock_guard lock(h.shared->mu);
    EXPECT_EQ(h.shared->width, 4u);
    EXPECT_EQ(h.shared->height, 3u);
    EXPECT_TRUE(h.shared->resized);
    EXPECT_EQ(h.shared->dirty, (VncRect{0, 0, 4, 3}));
    EXPECT_EQ(h.shared->pixels, std::vector<std::uint8_t>(48, 0));
    // Plays the interface taking the frame, so that the checks further down see only what the
    // update adds.
    h.shared->dirty.reset();
    h.shared->resized = false;
  }
  // An update, then the incremental request the worker queues through the writer; a message
  // from the interface goes out after it, in order.
  s->peer->send(Bytes().update(1).rect(1, 1, 2, 1, 0).pixel(0x102030).pixel(0x405060));
  // Read before the interface messages are queued, so their order on the wire cannot vary.
  EXPECT_EQ(s->peer->read_n(10), msg(vnc_update_request(true, 4, 3)));
  (void)h.input.send(vnc_key_event(true, 0xFFE3));
  (void)h.input.send(vnc_pointer_event(3, 2, 1));
  EXPECT_EQ(s->peer->read_n(14), msg(vnc_key_event(true, 0xFFE3)) + msg(vnc_pointer_event(3, 2, 1)));
  {
    // These checks do not wait: the request read above is taken as the sign that the update is
    // already in the shared buffer.
    std::lock_guard lock(h.shared->mu);
    EXPECT_FALSE(h.shared->resized);
    // The rectangle sent was x 1, y 1, width 2, height 1; dirty holds edges, right and bottom
    // exclusive: 1 + 2 = 3 and 1 + 1 = 2.
    EXPECT_EQ(h.shared->dirty, (VncRect{1, 1, 3, 2}));
    // Pixel (1, 1) of a frame 4 wide starts at byte (1 * 4 + 1) * 4 = 20; 0x102030 is stored as
    // 0x10, 0x20, 0x30, then alpha 255.
    const std::uint8_t* p = h.shared->pixels.data() + (1 * 4 + 1) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 8), (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}));
  }
  EXPECT_TRUE(s->waker->deadline()) << "no repaint asked for";
  s->peer->close();
  EXPECT_EQ(end_text(h), "Connexion interrompue : failed to fill whole buffer");
}

TEST(VncWorker, ClosingTheSlotCutsTheConnection) {
  auto s = connected(2, 2, "n");
  vnc_close_socket_slot(*s->h.socket_slot);
  EXPECT_TRUE(s->peer->sees_eof(10s));
  // Only the prefix is compared, leaving open which error the cut connection gives.
  EXPECT_EQ(end_text(s->h).rfind("Connexion interrompue : ", 0), 0u);
}

TEST(VncWorker, AProtocolErrorEndsTheConnectionToo) {
  auto s = connected(2, 2, "n");
  s->peer->send(Bytes().u8(9));
  EXPECT_EQ(end_text(s->h), "Message VNC inattendu (9)");
  // The interface still holds its input sender, yet the server is told at once.
  EXPECT_TRUE(s->peer->sees_eof(10s));
}

TEST(VncWorker, FailureTexts) {
  auto waker = std::make_shared<Waker>();
  auto ended = [&](const std::string& host, std::uint16_t port, VncConnectOptions o = {}) {
    auto h = vnc_start_worker(host, port, SecretString(), waker, std::move(o));
    return end_text(h);
  };
  // Nothing listens on the port just picked, so the connection is refused; 111 is ECONNREFUSED on
  // Linux.
  EXPECT_EQ(ended("127.0.0.1", calv::test::free_port()), "Connexion impossible : Connection refused (os error 111)");

  VncConnectOptions no_name;
  no_name.resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<VncAddress>> {
    return fail("Name or service not known");
  };
  EXPECT_EQ(ended("x.invalid", 5900, no_name), "Nom introuvable : Name or service not known");
  VncConnectOptions none;
  none.resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<VncAddress>> { return std::vector<VncAddress>{}; };
  EXPECT_EQ(ended("vide", 5900, none), "Connexion impossible : aucune adresse");

  // A server that does not speak RFB, and one that hangs up after its banner.
  for (auto [banner, text] : {std::pair<std::string, std::string>{"HTTP/1.0 400 Bad\r\n", "Le serveur ne parle pas le protocole VNC (RFB)"},
                              {"RFB 003.008\n", "Connexion interrompue : failed to fill whole buffer"}}) {
    LoopbackListener l;
    auto h = vnc_start_worker("127.0.0.1", l.port(), SecretString(), waker);
    Peer p(l.accept(10s));
    p.send(banner);
    // The HTTP banner is longer than the 12 bytes of an RFB version, so the worker can judge it
    // while the connection stays open. In the other case the worker's 12-byte reply is read before
    // closing, because closing with unread data can reset the connection and give another error
    // than end of stream.
    if (banner.starts_with("RFB")) {
      p.read_n(12);
      p.close();
    }
    EXPECT_EQ(end_text(h), text);
  }
}

TEST(VncWorker, ClosedWhileConnectingConnectsNothing) {
  LoopbackListener l;
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  VncConnectOptions held;
  held.resolve = [released](const std::string& host, std::uint16_t port) {
    released.wait();
    return vnc_resolve_system(host, port);
  };
  auto h = vnc_start_worker("127.0.0.1", l.port(), SecretString(), std::make_shared<Waker>(), held);
  auto status = next_event(h);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, VncEvent::Kind::Status);
  // The slot is closed while the resolver is still held back, so the worker has no address to
  // connect to yet; only then is the resolver let go.
  vnc_close_socket_slot(*h.socket_slot);
  release->set_value();
  // The prefix fits both "Connexion impossible" and "Connexion interrompue", since either end is
  // acceptable here.
  EXPECT_EQ(end_text(h).rfind("Connexion ", 0), 0u);
  // The connection attempt was given up, or the connection dropped at once: nothing stays open.
  int fd = l.accept(200ms);
  // A negative fd means no connection came within 200 ms, which passes too.
  if (fd >= 0) {
    Peer p(fd);
    EXPECT_TRUE(p.sees_eof(10s));
  }
}
