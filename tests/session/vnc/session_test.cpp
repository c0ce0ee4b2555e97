// The VNC session's interface side without a server: its worker's ends are channels the test
// holds, so every client message it queues is read back and decoded. Key symbols of
// characters, Latin-1 for the clipboard, typed text, Ctrl+Alt+Del, modifier sync, the status
// through the poll and closing, and the frame grabber over the shared buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/vnc/vnc_keys.hpp"
#include "session/vnc/vnc_session.hpp"

using namespace calv;

namespace {

struct KeyMsg {
  bool down;
  std::uint32_t sym;
  friend bool operator==(const KeyMsg&, const KeyMsg&) = default;
};
std::ostream& operator<<(std::ostream& o, const KeyMsg& k) {
  return o << (k.down ? "down " : "up ") << std::hex << "0x" << k.sym;
}

// A session whose worker is the test: events go in through `events`, client messages come
// out of `input`.
struct Rig {
  Sender<VncEvent> events;
  Receiver<VncMessage> input;
  std::shared_ptr<VncShared> shared = std::make_shared<VncShared>();
  std::unique_ptr<VncSession> session;

  Rig() {
    auto ev = Channel<VncEvent>::unbounded();
    auto in = Channel<VncMessage>::unbounded();
    events = std::move(ev.tx);
    input = std::move(in.rx);
    session = std::make_unique<VncSession>(
        VncWorkerHandles{shared, std::make_shared<VncSocketSlot>(), std::move(ev.rx), std::move(in.tx)}, 0x12345);
  }
  std::vector<VncMessage> messages() {
    std::vector<VncMessage> out;
    while (auto m = input.try_recv()) out.push_back(std::move(*m));
    return out;
  }
  // Every queued message, which must all be KeyEvents.
  std::vector<KeyMsg> keys() {
    std::vector<KeyMsg> out;
    for (const VncMessage& m : messages()) {
      EXPECT_EQ(m.size(), 8u);
      EXPECT_EQ(m[0], 4);  // KeyEvent
      if (m.size() != 8) continue;
      out.push_back(KeyMsg{m[1] != 0, (std::uint32_t{m[4]} << 24) | (std::uint32_t{m[5]} << 16) |
                                       (std::uint32_t{m[6]} << 8) | m[7]});
    }
    return out;
  }
};

std::vector<KeyMsg> taps(std::initializer_list<std::uint32_t> syms) {
  std::vector<KeyMsg> out;
  for (std::uint32_t s : syms) {
    out.push_back({true, s});
    out.push_back({false, s});
  }
  return out;
}

}  // namespace

TEST(VncKeys, CharactersGiveLatin1OrUnicodeKeysyms) {
  struct Case {
    char32_t c;
    std::uint32_t sym;
  } cases[] = {
      {U' ', 0x20},          {U'a', 0x61},          {U'~', 0x7E},          {U'\x7F', 0x0100007F},
      {U'\x1F', 0x0100001F}, {U'\0', 0x01000000},   {U'\x9F', 0x0100009F}, {U'\xA0', 0xA0},
      {U'é', 0xE9},          {U'ÿ', 0xFF},          {U'€', 0x010020AC},    {U'Ā', 0x01000100},
      {U'😀', 0x0101F600},
  };
  for (const Case& c : cases) EXPECT_EQ(char_keysym(c.c), c.sym) << std::hex << std::uint32_t(c.c);
}

TEST(VncKeys, ClipboardTextBecomesLatin1WithQuestionMarksForTheRest) {
  EXPECT_EQ(to_latin1("abc"), "abc");
  EXPECT_EQ(to_latin1("é"), "\xE9");
  EXPECT_EQ(to_latin1("5 €, 3 ¥"), "5 ?, 3 \xA5");
  EXPECT_EQ(to_latin1("😀"), "?");
  EXPECT_EQ(to_latin1("a\xFF" "b"), "a?b");  // not UTF-8
  EXPECT_EQ(to_latin1(""), "");
}

TEST(VncSession, TypedTextIsOneKeyPressAndReleasePerCharacter) {
  struct Case {
    const char* text;
    std::vector<KeyMsg> keys;
  } cases[] = {
      {"a\r\nb", taps({0x61, 0xFF0D, 0x62})},
      {"\n\n", taps({0xFF0D, 0xFF0D})},
      {"\r\r\n", taps({0xFF0D, 0xFF0D})},
      {"x\ty", taps({0x78, 0xFF09, 0x79})},
      {"é€", taps({0xE9, 0x010020AC})},
      {"a\x01\x1b\x7f" "b", taps({0x61, 0x62})},  // other control characters are skipped
      {"\xC2\x85z", taps({0x7A})},                 // U+0085 is a control character
      {"", {}},
  };
  for (const Case& c : cases) {
    Rig r;
    r.session->type_text(c.text);
    EXPECT_EQ(r.keys(), c.keys) << c.text;
  }
}

TEST(VncSession, CtrlAltDelIsExactlySixKeyEvents) {
  Rig r;
  r.session->send_ctrl_alt_del();
  EXPECT_EQ(r.keys(), (std::vector<KeyMsg>{{true, 0xFFE3}, {true, 0xFFE9}, {true, 0xFFFF}, {false, 0xFFFF},
                                        {false, 0xFFE9}, {false, 0xFFE3}}));
}

TEST(VncSession, ModifierSyncSendsOnlyTheChangesShiftCtrlAltInThatOrder) {
  Rig r;
  VncModifiers all{true, true, true, false, true};
  r.session->sync_modifiers(all);
  EXPECT_EQ(r.keys(), (std::vector<KeyMsg>{{true, 0xFFE1}, {true, 0xFFE3}, {true, 0xFFE9}}));
  r.session->sync_modifiers(all);
  EXPECT_TRUE(r.keys().empty());
  VncModifiers ctrl_off = all;
  ctrl_off.ctrl = false;
  ctrl_off.command = false;
  ctrl_off.mac_cmd = true;  // never a key
  r.session->sync_modifiers(ctrl_off);
  EXPECT_EQ(r.keys(), (std::vector<KeyMsg>{{false, 0xFFE3}}));
  EXPECT_EQ(r.session->modifiers, ctrl_off);
  r.session->sync_modifiers({});
  EXPECT_EQ(r.keys(), (std::vector<KeyMsg>{{false, 0xFFE1}, {false, 0xFFE9}}));
  EXPECT_FALSE(r.session->modifiers.any());
}

TEST(VncSession, PollFollowsTheWorkerAndDropsItsEndOnceClosed) {
  Rig r;
  VncSession& s = *r.session;
  EXPECT_EQ(s.status(), (VncStatus{VncStatus::Kind::Text, "Connexion…"}));
  EXPECT_EQ(s.texture_name(), "vnc-2345");
  ASSERT_TRUE(r.events.send(VncEvent::status("Connexion à h:5900…")));
  s.poll();
  EXPECT_EQ(s.status(), (VncStatus{VncStatus::Kind::Text, "Connexion à h:5900…"}));
  ASSERT_TRUE(r.events.send(VncEvent::connected("bureau")));
  s.poll();
  EXPECT_EQ(s.status().kind, VncStatus::Kind::Active);
  EXPECT_EQ(s.desktop_name, "bureau");

  // Closing a live session: "Session fermée", nothing more sent, the worker's late end dropped.
  s.close();
  EXPECT_EQ(s.status(), (VncStatus{VncStatus::Kind::Ended, "Session fermée"}));
  s.type_text("x");
  EXPECT_TRUE(r.messages().empty());
  EXPECT_FALSE(r.input.recv()) << "the writer's channel has no sender left";
  ASSERT_TRUE(r.events.send(VncEvent::ended("Connexion perdue")));
  s.poll();
  EXPECT_EQ(s.status().text, "Session fermée");
}

TEST(VncSession, ClosingAnEndedSessionKeepsItsEndText) {
  Rig r;
  ASSERT_TRUE(r.events.send(VncEvent::ended("Mot de passe VNC refusé")));
  r.session->poll();
  r.session->close();
  r.session->close();
  EXPECT_EQ(r.session->status(), (VncStatus{VncStatus::Kind::Ended, "Mot de passe VNC refusé"}));
}

TEST(VncFrameGrabber, CopiesTheSharedBufferWithoutDisturbingTheView) {
  Rig r;
  FrameGrabber grab = r.session->frame_grabber();
  EXPECT_FALSE(grab()) << "no frame before the handshake";
  {
    std::lock_guard lock(r.shared->mu);
    r.shared->width = 3;
    r.shared->height = 2;
    r.shared->pixels.assign(3 * 2 * 4, 0);
    r.shared->resized = true;
    r.shared->dirty = VncRect{0, 0, 3, 2};
  }
  auto f = grab();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width, 3);
  EXPECT_EQ(f->height, 2);
  EXPECT_EQ(f->pixels, std::vector<std::uint8_t>(24, 0));
  {
    std::lock_guard lock(r.shared->mu);
    EXPECT_TRUE(r.shared->resized);
    EXPECT_EQ(r.shared->dirty, (VncRect{0, 0, 3, 2}));
    // A size change (DesktopSize): the next call has the new size.
    r.shared->width = 2;
    r.shared->height = 1;
    r.shared->pixels = {1, 2, 3, 255, 4, 5, 6, 255};
  }
  f = grab();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->width, 2);
  EXPECT_EQ(f->pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
  // A copy: later changes do not reach it.
  {
    std::lock_guard lock(r.shared->mu);
    r.shared->pixels[0] = 99;
  }
  EXPECT_EQ(f->pixels[0], 1);
  // The grabber outlives the session and still gives the last frame; a short buffer gives none.
  r.session.reset();
  f = grab();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->pixels[0], 99);
  {
    std::lock_guard lock(r.shared->mu);
    r.shared->pixels.resize(4);
  }
  EXPECT_FALSE(grab());
}
