// The handshake against scripted server bytes: every branch of version, security and
// initialisation, each run with the server's bytes cut at every byte boundary and one byte at a
// time. The client's bytes are checked whole, and the byte after the handshake must be the
// next one read (the stream stays in step).
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "rfb_script.hpp"
#include "session/vnc/rfb_client_messages.hpp"
#include "session/vnc/rfb_des.hpp"
#include "session/vnc/rfb_handshake.hpp"

using namespace calv;
using calv::test::Bytes;

namespace {

// Sixteen bytes, the length of an RFB challenge. challenge() puts them in the server's script and
// response() encrypts the same bytes, so the reply expected from the client can be computed for a
// given password.
const std::array<std::uint8_t, 16> kChallenge = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr char kNext = '\x42';  // first byte after the handshake

std::string challenge() { return {kChallenge.begin(), kChallenge.end()}; }
std::string response(std::string_view pw) {
  auto r = vnc_des_response(pw, kChallenge);
  return {r.begin(), r.end()};
}
std::string msg(const VncMessage& m) { return {m.begin(), m.end()}; }
// What the client sends from ClientInit on, for a screen of w x h.
std::string init_tail(unsigned w, unsigned h) {
  // The leading 0x01 is ClientInit, whose shared flag is set. False asks for a full,
  // non-incremental update. The zero bytes inside these messages survive because msg() builds
  // strings from iterators, not from C strings.
  return "\x01" + msg(vnc_set_pixel_format()) + msg(vnc_set_encodings()) +
         msg(vnc_update_request(false, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)));
}

// Cases are filled by position, so a new field belongs at the end with a default. A literal given
// for `server` or `client` stops at its first zero byte; scripts that need zeros go through Bytes
// or msg().
struct Case {
  const char* what;
  std::string server;     // the server's bytes (kNext is appended after a success)
  std::string password;
  std::string client;     // everything the client must have written
  std::string error = {};  // empty: success expected
  unsigned width = 0, height = 0;
  std::string name = {};
};

std::vector<Case> cases() {
  const std::string long_name = std::string(4000, 'a') + "\xC3\xA9" + std::string(998, 'b');  // 5,000 bytes
  // 4,096 bytes are the 4,000 'a', the two bytes of é and 94 'b', so the cut does not split a
  // character. The other 904 bytes must still be consumed, or the next read would return a 'b'.
  std::string kept = long_name.substr(0, 4096);
  std::vector<Case> c;
  // Versions.
  c.push_back({"3.8, None, security result read", Bytes().raw("RFB 003.008\n").bytes({1, 1}).u32(0).server_init(640, 480, "bureau"),
               "", "RFB 003.008\n\x01" + init_tail(640, 480), "", 640, 480, "bureau"});
  // ServerInit follows the type list directly. Waiting for a result here would swallow the width
  // and height as if they were the four result bytes.
  c.push_back({"3.7, None, no security result", Bytes().raw("RFB 003.007\n").bytes({1, 1}).server_init(1, 1, ""), "",
               "RFB 003.007\n\x01" + init_tail(1, 1), "", 1, 1, ""});
  // In 3.3 the server imposes the type as a u32 and the client sends no choice. The 0x01 after the
  // version is therefore ClientInit, from init_tail.
  c.push_back({"3.3, None", Bytes().raw("RFB 003.003\n").u32(1).server_init(800, 600, "x"), "",
               "RFB 003.003\n" + init_tail(800, 600), "", 800, 600, "x"});
  c.push_back({"3.889 answered with 3.8", Bytes().raw("RFB 003.889\n").bytes({1, 1}).u32(0).server_init(2, 2, "n"), "",
               "RFB 003.008\n\x01" + init_tail(2, 2), "", 2, 2, "n"});
  // The minor digits decide: 001 is below 7 and gives 3.3, whereas the rule table in the last test
  // expects 8 for "RFB 005.010".
  c.push_back({"4.1 answered with 3.3", Bytes().raw("RFB 004.001\n").u32(1).server_init(2, 2, "n"), "",
               "RFB 003.003\n" + init_tail(2, 2), "", 2, 2, "n"});
  c.push_back({"3.5 answered with 3.3", Bytes().raw("RFB 003.005\n").u32(1).server_init(2, 2, "n"), "",
               "RFB 003.003\n" + init_tail(2, 2), "", 2, 2, "n"});
  c.push_back({"minor digits not a number: 3.3", Bytes().raw("RFB 003.x07\n").u32(1).server_init(2, 2, "n"), "",
               "RFB 003.003\n" + init_tail(2, 2), "", 2, 2, "n"});
  c.push_back({"leading plus accepted", Bytes().raw("RFB 003.+07\n").bytes({1, 1}).server_init(2, 2, "n"), "",
               "RFB 003.007\n\x01" + init_tail(2, 2), "", 2, 2, "n"});
  // Exactly 12 bytes, a whole banner, so it is refused for its content; a shorter one would report
  // an interrupted connection. No version is sent back.
  c.push_back({"not RFB", Bytes().raw("SSH-2.0-Ope\n"), "", "", "Le serveur ne parle pas le protocole VNC (RFB)"});
  // Security choice, 3.7 and 3.8.
  c.push_back({"[1, 2] without password: None", Bytes().raw("RFB 003.008\n").bytes({2, 1, 2}).u32(0).server_init(3, 3, "n"),
               "", "RFB 003.008\n\x01" + init_tail(3, 3), "", 3, 3, "n"});
  c.push_back({"[1, 2] with password: VNC authentication",
               Bytes().raw("RFB 003.008\n").bytes({2, 1, 2}).raw(challenge()).u32(0).server_init(3, 3, "n"), "secret",
               "RFB 003.008\n\x02" + response("secret") + init_tail(3, 3), "", 3, 3, "n"});
  c.push_back({"[1] with password: None", Bytes().raw("RFB 003.008\n").bytes({1, 1}).u32(0).server_init(3, 3, "n"), "secret",
               "RFB 003.008\n\x01" + init_tail(3, 3), "", 3, 3, "n"});
  // The script stops after the type list, so the missing password must be noticed before the
  // challenge is read; otherwise the error would be an interrupted connection.
  c.push_back({"[2] without password: type sent, then refused", Bytes().raw("RFB 003.008\n").bytes({1, 2}), "",
               "RFB 003.008\n\x02", "Ce serveur VNC demande un mot de passe : renseignez-le dans l'entrée"});
  // The first 2 is the number of types, not a type. No choice is written when neither 1 nor 2 is
  // offered.
  c.push_back({"[5, 16] unsupported", Bytes().raw("RFB 003.008\n").bytes({2, 5, 16}), "secret", "RFB 003.008\n",
               "Méthode d'authentification VNC non prise en charge (types proposés : [5, 16]). "
               "Configurez une visionneuse externe dans les paramètres."});
  c.push_back({"empty type list with reason", Bytes().raw("RFB 003.008\n").u8(0).str("Trop de connexions"), "",
               "RFB 003.008\n", "Refusé par le serveur : Trop de connexions"});
  // VNC authentication uses only the first eight bytes of a password as its DES key, so
  // "douze-lettre" must give the same reply as "douze-le". Unlike None, this type has a security
  // result in 3.7 too.
  c.push_back({"3.7 VNC authentication", Bytes().raw("RFB 003.007\n").bytes({1, 2}).raw(challenge()).u32(0).server_init(4, 4, "n"),
               "douze-lettre", "RFB 003.007\n\x02" + response("douze-le") + init_tail(4, 4), "", 4, 4, "n"});
  // Security, 3.3.
  c.push_back({"3.3 refused with reason", Bytes().raw("RFB 003.003\n").u32(0).str("non"), "", "RFB 003.003\n",
               "Refusé par le serveur : non"});
  // 0x102 is 258; its low byte, 2, selects VNC authentication.
  c.push_back({"3.3 VNC authentication, low byte of the type",
               Bytes().raw("RFB 003.003\n").u32(0x102).raw(challenge()).u32(0).server_init(5, 5, "n"), "pw",
               "RFB 003.003\n" + response("pw") + init_tail(5, 5), "", 5, 5, "n"});
  c.push_back({"3.3 other type", Bytes().raw("RFB 003.003\n").u32(5), "pw", "RFB 003.003\n",
               "Méthode d'authentification VNC non prise en charge (5)"});
  c.push_back({"3.3 VNC authentication without password", Bytes().raw("RFB 003.003\n").u32(2), "", "RFB 003.003\n",
               "Ce serveur VNC demande un mot de passe : renseignez-le dans l'entrée"});
  // Security result.
  c.push_back({"3.8 refusal with reason", Bytes().raw("RFB 003.008\n").bytes({1, 2}).raw(challenge()).u32(1).str("mauvais"),
               "x", "RFB 003.008\n\x02" + response("x"), "Authentification refusée : mauvais"});
  // str("") still writes a zero length, which the client reads before it falls back to the general
  // message.
  c.push_back({"3.8 refusal without reason", Bytes().raw("RFB 003.008\n").bytes({1, 2}).raw(challenge()).u32(1).str(""), "x",
               "RFB 003.008\n\x02" + response("x"), "Authentification VNC refusée (mot de passe incorrect ?)"});
  // Nothing follows the result, so an attempt to read a reason would turn the expected refusal
  // into an interrupted connection.
  c.push_back({"3.7 refusal: no reason read", Bytes().raw("RFB 003.007\n").bytes({1, 2}).raw(challenge()).u32(1), "x",
               "RFB 003.007\n\x02" + response("x"), "Authentification VNC refusée (mot de passe incorrect ?)"});
  // The code here is 2, not 1: a refusal is not limited to the value 1.
  c.push_back({"3.3 refusal", Bytes().raw("RFB 003.003\n").u32(2).raw(challenge()).u32(2), "x",
               "RFB 003.003\n" + response("x"), "Authentification VNC refusée (mot de passe incorrect ?)"});
  c.push_back({"3.8 None refused", Bytes().raw("RFB 003.008\n").bytes({1, 1}).u32(1).str("bloqué"), "",
               "RFB 003.008\n\x01", "Authentification refusée : bloqué"});
  // ServerInit.
  c.push_back({"8192 x 8192 accepted", Bytes().raw("RFB 003.003\n").u32(1).server_init(8192, 8192, "grand"), "",
               "RFB 003.003\n" + init_tail(8192, 8192), "", 8192, 8192, "grand"});
  // One more than the largest width accepted above. ClientInit has already gone out, as it
  // precedes ServerInit, but no pixel format, encodings or update request may follow.
  c.push_back({"8193 wide refused", Bytes().raw("RFB 003.003\n").u32(1).server_init(8193, 100, ""), "",
               "RFB 003.003\n\x01", "Taille d'écran VNC refusée (8193 × 100)"});
  c.push_back({"0 high refused", Bytes().raw("RFB 003.003\n").u32(1).server_init(100, 0, ""), "", "RFB 003.003\n\x01",
               "Taille d'écran VNC refusée (100 × 0)"});
  c.push_back({"5,000-byte name: 4,096 kept, the rest read", Bytes().raw("RFB 003.003\n").u32(1).server_init(9, 9, long_name),
               "", "RFB 003.003\n" + init_tail(9, 9), "", 9, 9, kept});
  // A lone 0xE9 starts a sequence that never continues. It becomes U+FFFD, three bytes, so the
  // four bytes received give a name of six.
  c.push_back({"invalid UTF-8 in the name", Bytes().raw("RFB 003.003\n").u32(1).server_init(9, 9, "caf\xE9"), "",
               "RFB 003.003\n" + init_tail(9, 9), "", 9, 9, "caf\xEF\xBF\xBD"});
  // Early ends.
  c.push_back({"end inside the banner", "RFB 003", "", "", "Connexion interrompue : failed to fill whole buffer"});
  c.push_back({"end inside the type list", Bytes().raw("RFB 003.008\n").bytes({3, 1}), "", "RFB 003.008\n",
               "Connexion interrompue : failed to fill whole buffer"});
  // One byte short of the 16-byte challenge: the type has been sent, but no response may be.
  c.push_back({"end inside the challenge", Bytes().raw("RFB 003.008\n").bytes({1, 2}).zeros(15), "x", "RFB 003.008\n\x02",
               "Connexion interrompue : failed to fill whole buffer"});
  // The kept bytes are the banner (12), the type (4), ServerInit up to and including the name
  // length (24), then "no" of "nom". The client's setup messages must wait for the whole name.
  c.push_back({"end inside the name", Bytes().raw("RFB 003.003\n").u32(1).server_init(9, 9, "nom").s.substr(0, 12 + 4 + 24 + 2),
               "", "RFB 003.003\n\x01", "Connexion interrompue : failed to fill whole buffer"});
  return c;
}

struct Outcome {
  Result<RfbServerInit> init;
  std::string client;
  bool in_step = false;
};

// `splits` lists the offsets where the server's bytes are cut and `piece` limits the size of a
// read; an empty list with 0 delivers everything together.
Outcome run(const Case& c, std::vector<std::size_t> splits, std::size_t piece) {
  std::string server = c.server;
  if (c.error.empty()) server.push_back(kNext);
  RfbMemorySource src(server, std::move(splits), piece);
  RfbReader in(src);
  RfbMemorySink out;
  // Braces evaluate their elements from left to right, so the handshake has finished before
  // `out.written` is read. The order of Outcome's first two fields matters for this.
  Outcome o{RfbHandshake(in, out, c.password).run(), out.written};
  if (o.init) {
    auto next = in.read_u8();
    // Reading too little leaves a different byte here, and reading too much leaves none. The
    // second read must fail, which shows that kNext was also the last byte.
    o.in_step = next && *next == static_cast<std::uint8_t>(kNext) && !in.read_u8();
  }
  return o;
}

void check(const Case& c, const Outcome& o) {
  EXPECT_EQ(o.client, c.client);
  if (c.error.empty()) {
    // ASSERT leaves only this function, so the callers go on to the next case or cut. It also
    // guards the accesses to the result below.
    ASSERT_TRUE(o.init) << o.init.error();
    EXPECT_EQ(o.init->width, c.width);
    EXPECT_EQ(o.init->height, c.height);
    EXPECT_EQ(o.init->name, c.name);
    EXPECT_TRUE(o.in_step);
  } else {
    ASSERT_FALSE(o.init);
    EXPECT_EQ(o.init.error(), c.error);
  }
}

}  // namespace

TEST(RfbHandshake, EveryBranchInOnePiece) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    check(c, run(c, {}, 0));
  }
}

TEST(RfbHandshake, EveryBranchCutAtEveryByte) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    check(c, run(c, {}, 1));
    // The boundary just before kNext is not among these cuts; the one-byte run above covers it.
    // The long-name script has 5,040 bytes, hence 5,039 handshakes here.
    for (std::size_t cut = 1; cut < c.server.size(); ++cut) {
      SCOPED_TRACE(cut);
      check(c, run(c, {cut}, 0));
    }
  }
}

TEST(RfbHandshake, ReachesDoneThroughItsStates) {
  const std::string server = Bytes().raw("RFB 003.008\n").bytes({1, 2}).raw(challenge()).u32(0).server_init(3, 3, "n");
  RfbMemorySource src(server);
  RfbReader in(src);
  RfbMemorySink out;
  RfbHandshake h(in, out, "pw");
  EXPECT_EQ(h.state(), RfbHandshake::State::Version);
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.state(), RfbHandshake::State::Done);
  EXPECT_EQ(h.minor(), 8);
  EXPECT_EQ(h.security_type(), 2);

  // A failure stops in the state that failed.
  const std::string refused = Bytes().raw("RFB 003.008\n").bytes({1, 2}).raw(challenge()).u32(1).str("");
  // The first script is used up, so the second handshake gets its own source and reader. `out` is
  // shared because its content is not examined in this test.
  RfbMemorySource src2(refused);
  RfbReader in2(src2);
  RfbHandshake h2(in2, out, "pw");
  EXPECT_FALSE(h2.run());
  EXPECT_EQ(h2.state(), RfbHandshake::State::SecurityResult);
}

TEST(RfbHandshake, VersionAndSecurityRules) {
  struct V {
    const char* banner;
    std::optional<int> minor;
  };
  // A leading plus is part of a number, so "+08" gives 8, while "-08" and a lone "+" fall back to
  // 3. Only a wrong prefix gives no version, and its case matters.
  for (const V& v : {V{"RFB 003.008\n", 8}, V{"RFB 003.889\n", 8}, V{"RFB 003.007\n", 7}, V{"RFB 003.003\n", 3},
                     V{"RFB 004.001\n", 3}, V{"RFB 003.005\n", 3}, V{"RFB 003.abc\n", 3}, V{"RFB 005.010\n", 8},
                     V{"RFB 003.+08\n", 8}, V{"RFB 003.-08\n", 3}, V{"RFB 003.+\n", 3}, V{"rfb 003.008\n", std::nullopt}})
    EXPECT_EQ(rfb_choose_minor(v.banner), v.minor) << v.banner;

  struct S {
    std::vector<std::uint8_t> offered;
    bool password;
    int chosen;  // 0: refused
  };
  // The server's order has no influence: {2, 1} without a password still gives 1. {2} without a
  // password gives 2, not a refusal, because the handshake itself reports the missing password
  // after sending the type.
  for (const S& s : {S{{1, 2}, false, 1}, S{{1, 2}, true, 2}, S{{2, 1}, false, 1}, S{{1}, true, 1}, S{{2}, false, 2},
                     S{{2}, true, 2}, S{{16, 2, 5}, true, 2}, S{{5, 16}, true, 0}, S{{18}, false, 0}}) {
    auto r = rfb_choose_security(s.offered, s.password);
    EXPECT_EQ(r ? *r : 0, s.chosen);
  }
}
