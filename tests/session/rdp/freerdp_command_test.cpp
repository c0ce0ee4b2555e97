// The pure parts of driving FreeRDP: the size rounding, the argument list, the refused extra
// arguments, the standard-input layouts and the end texts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "session/rdp/freerdp_command.hpp"

using namespace calv;

namespace {

// Baseline for the argument tests: embedding and the home folder are passed to rdp_arguments
// separately, and each test changes only its own copy. Domain, gateway, admin, display mode and
// extra arguments keep their defaults.
RdpLaunch launch() {
  RdpLaunch l;
  l.host = "srv.example";
  // Differs from the 3389 that a launch without a port gets, so "/v:srv.example:3390" proves that
  // this field is used.
  l.port = 3390;
  l.user = "alice";
  // The expected lists below hold no password argument: rdp_arguments leaves it out, and
  // freerdp_invocation adds it to the standard input.
  l.password = SecretString("pa ss");
  l.tab_width = 1000;
  l.tab_height = 700;
  l.check_certificate = true;
  l.clipboard = true;
  return l;
}

// Width and height are treated separately: each is held between a minimum (640 or 480) and 8192,
// and an odd value goes down to the even one below. So 8193x8191 becomes 8192x8190, while 0 and
// negative sizes end at the minimum.
TEST(RdpSize, TabSizesAreKeptWithinBoundsAndMadeEven) {
  struct Case {
    int w, h;
    RdpSize want;
  } cases[] = {
      {639, 479, {640, 480}},  {1001, 701, {1000, 700}}, {9000, 9000, {8192, 8192}},
      {0, -5, {640, 480}},     {1000, 700, {1000, 700}}, {8193, 8191, {8192, 8190}},
  };
  for (const Case& c : cases) EXPECT_EQ(rdp_dynamic_size(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(RdpArguments, EmbeddedFollowingTheTabInOrder) {
  RdpLaunch l = launch();
  // One refused argument between two accepted ones: "/parent-window:1" must vanish without taking
  // its neighbours along, and the only parent left is the 77 passed in. The user's "/size:800x600"
  // stays, after the computed "/size:1000x700".
  l.extra_args = {"/size:800x600", "/parent-window:1", "/sound"};
  const std::vector<std::string> want = {"/v:srv.example:3390", "/u:alice",       "/parent-window:77",
                                         "/size:1000x700",      "+dynamic-resolution", "+clipboard",
                                         "/cert:tofu",          "/auto-reconnect", "/network:auto",
                                         "+fonts",              "/log-level:ERROR", "/size:800x600",
                                         "/sound"};
  // The whole vector is compared, so order counts as well as content. With a parent window there
  // is no "/t:" title; the next test, without a parent, expects one.
  EXPECT_EQ(rdp_arguments(l, 77u, std::nullopt), want);
}

TEST(RdpArguments, EveryOptionalPartInItsPlace) {
  RdpLaunch l = launch();
  l.domain = "CORP";
  l.gateway = "gw.example";
  l.admin = true;
  l.clipboard = false;
  l.home_drive = true;
  l.check_certificate = false;
  // Mode 1 sends the fixed size with "/smart-sizing" in place of "+dynamic-resolution"; the tab's
  // 1000x700 is then unused.
  l.display_mode = 1;
  l.fixed_width = 1280;
  l.fixed_height = 1024;
  const std::vector<std::string> want = {
      "/v:srv.example:3390", "/u:alice",        "/d:CORP",       "/size:1280x1024",
      "/smart-sizing",       "/gateway:g:gw.example", "+admin", "-clipboard",
      "/drive:Dossier personnel,/home/alice", "/cert:ignore", "/auto-reconnect", "/network:auto",
      "+fonts",              "/log-level:ERROR", "/t:srv.example"};
  // Switched-off options are still written out, as "-clipboard" and "/cert:ignore", rather than
  // omitted. The drive's path comes from the home folder passed as the last parameter.
  EXPECT_EQ(rdp_arguments(l, std::nullopt, "/home/alice"), want);

  // A fixed size without scaling; no HOME, no drive.
  l.display_mode = 2;
  // home_drive is still true here, so it is the absent home folder alone that drops the drive.
  const std::vector<std::string> a = rdp_arguments(l, std::nullopt, std::nullopt);
  // Index 3 follows "/v:", "/u:" and "/d:"; the gateway coming right after the size shows that
  // mode 2 adds no scaling argument.
  EXPECT_EQ(a[3], "/size:1280x1024");
  EXPECT_EQ(a[4], "/gateway:g:gw.example");
  for (const std::string& x : a) EXPECT_FALSE(x.starts_with("/drive")) << x;
}

// The option name is matched whatever its case and with "/", "-" or "--" in front. Values holding
// a path are refused for "/vc:" and "/dvc:", while plain channel names with options pass. A line
// break is refused because version 3 reads one argument per line: "/size:800x600\n/p:forged" would
// arrive as two arguments.
TEST(RdpArguments, RefusedExtraArguments) {
  struct Case {
    const char* arg;
    bool refused;
  } cases[] = {
      {"/parent-window:5", true},
      {"/PARENT-WINDOW:5", true},
      {"/args-from:/tmp/more", true},
      {"/action-script:/tmp/x.sh", true},
      {"/Action-Script:/tmp/x.sh", true},
      {"--action-script:/tmp/x.sh", true},
      {"-action-script", true},
      {"/rdp2tcp:/bin/sh", true},
      {"/vc:../../tmp/evil", true},
      {"/dvc:/tmp/lib,opt", true},
      {"/a:..\\x", true},
      {"/size:800x600\n/p:forged", true},
      {"/size:800x600\r", true},
      {"/vc:rdpsnd,sys:pulse", false},
      {"/dvc:urbdrc,id,dev:054c:0268", false},
      {"/sound", false},
      {"/size:800x600", false},
      {"+home-drive", false},
      {"/p:x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rdp_extra_arg_refused(c.arg), c.refused) << c.arg;
    RdpLaunch l = launch();
    l.extra_args = {c.arg};
    const std::vector<std::string> a = rdp_arguments(l, std::nullopt, std::nullopt);
    // Accepted extras come last, so an accepted one is the final element; after a refusal the list
    // ends with the "/t:" title instead.
    EXPECT_EQ(a.back() == c.arg, !c.refused) << c.arg;
  }
}

TEST(FreeRdpInvocation, VersionThreeReadsEverythingFromStandardInput) {
  FreeRdpCommand c;
  c.major = 3;
  c.args = {"/v:h:3389", "/u:bob"};
  c.password = SecretString("s3cr3t");
  // The password goes last as a "/p:" line, and the command line carries only the pointer to
  // standard input.
  FreeRdpInvocation inv = freerdp_invocation(c);
  EXPECT_EQ(inv.argv, std::vector<std::string>{"/args-from:stdin"});
  EXPECT_EQ(inv.input.view(), "/v:h:3389\n/u:bob\n/p:s3cr3t\n");
  EXPECT_TRUE(inv.feed_input);
  // An empty password drops the "/p:" line altogether instead of sending an empty one.
  c.password = SecretString();
  EXPECT_EQ(freerdp_invocation(c).input.view(), "/v:h:3389\n/u:bob\n");
}

TEST(FreeRdpInvocation, VersionTwoAnswersOnlyThePromptsFreeRdpShows) {
  FreeRdpCommand c;
  c.major = 2;
  c.args = {"/v:h:3389"};
  c.password = SecretString("pw");
  struct Case {
    bool no_user, no_domain;
    const char* input;
  } cases[] = {
      {true, true, "\n\npw\n"},  // Username:, Domain:, Password:
      {false, true, "pw\n"},     // a user alone means an empty domain: Password: only
      {true, false, "\npw\n"},   // Username:, Password:
      {false, false, "pw\n"},
  };
  // The same command is reused, so both flags are set on each round. An empty line answers a
  // prompt whose value is missing, and the password is always the last line.
  for (const Case& k : cases) {
    c.no_user = k.no_user;
    c.no_domain = k.no_domain;
    FreeRdpInvocation inv = freerdp_invocation(c);
    EXPECT_EQ(inv.argv, (std::vector<std::string>{"/v:h:3389", "/from-stdin:force"}));
    EXPECT_EQ(inv.input.view(), k.input) << k.no_user << k.no_domain;
  }
  // Without a password nothing is fed, and "/from-stdin:force" goes too, since there would be no
  // answer to give.
  c.password = SecretString();
  FreeRdpInvocation none = freerdp_invocation(c);
  EXPECT_EQ(none.argv, std::vector<std::string>{"/v:h:3389"});
  EXPECT_FALSE(none.feed_input);
}

// The cases fix which source wins. Codes 131 and 147 keep their own text even with an error line,
// whereas 0, 2 or 255 before a connection use the line. Once connected, code 1 with a logon
// failure still reads as a normal end, yet 42 shows its line. An unknown line is cut after its
// last "]:" and trimmed, giving "something odd".
TEST(RdpEndText, ExitCodesAndErrorLines) {
  const std::string transport =
      "[22:27:40:187] [29315:29329] [ERROR][com.freerdp.core] - transport_read_layer:freerdp_set_last_error_ex "
      "ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]";
  const std::string generic = "Connexion impossible (code {}) : serveur injoignable, identifiants refusés ou connexion annulée";
  // Fills the placeholder as the code under test should print it, sign included: -1 gives "(code
  // -1)", the text a session shows when FreeRDP is killed before its window appears.
  const auto code_text = [&](int c) {
    std::string s = generic;
    s.replace(s.find("{}"), 2, std::to_string(c));
    return s;
  };
  struct Case {
    int code;
    std::string error;
    bool connected;
    std::string want;
  } cases[] = {
      {132, "", false, "Identifiants refusés"},
      {0, transport, false, "Connexion impossible : Serveur injoignable"},
      {0, "", false, code_text(0)},
      {0, "", true, "Session terminée"},
      {1, "x]: ERRCONNECT_LOGON_FAILURE [0x00020014]", true, "Session terminée"},
      {2, "", true, "Session fermée (déconnexion de l'utilisateur distant)"},
      {2, "x]: ERRCONNECT_WRONG_PASSWORD", false, "Connexion impossible : Identifiants refusés"},
      {11, "", true, "Session terminée"},
      {12, "", false, code_text(12)},
      {3, "", true, "Déconnectée : délai d'inactivité dépassé"},
      {4, "", false, "Déconnectée : délai d'ouverture de session dépassé"},
      {5, "", true, "Déconnectée : une autre connexion a pris la session"},
      {7, "", false, "Connexion refusée par le serveur"},
      {9, "", false, "Droits insuffisants sur le serveur"},
      {131, "", false, "Connexion impossible : serveur injoignable"},
      {141, "", false, "Connexion impossible : serveur injoignable"},
      {147, transport, false, "Connexion impossible : serveur injoignable"},
      {147, "", true, "Connexion perdue : le serveur ne répond plus"},
      {131, transport, true, "Connexion perdue : le serveur ne répond plus"},
      {134, "", false, "Identifiants refusés"},
      {154, "", true, "Identifiants refusés"},
      {135, "", false, "Compte verrouillé"},
      {139, "", false, "Nom d'hôte introuvable"},
      {140, "", false, "Nom d'hôte introuvable"},
      {143, "", false, "Échec de la négociation TLS (certificat du serveur ?)"},
      {148, "", false, "Le mot de passe a expiré ou doit être changé"},
      {149, "", false, "Le mot de passe a expiré ou doit être changé"},
      {152, "", false, "Le mot de passe a expiré ou doit être changé"},
      {151, "", false, "Compte désactivé"},
      {155, "", false, "Accès refusé"},
      {159, "", false, "Identifiants manquants"},
      {-1, "", false, code_text(-1)},
      {-1, "", true, "Session terminée"},
      {255, "a]: ERRCONNECT_DNS_NAME_NOT_FOUND [0x00020005]", false, "Connexion impossible : Nom d'hôte introuvable"},
      {42, "[x] - The certificate of the server is not trusted", false,
       "Connexion impossible : Le certificat du serveur a changé ou n'est pas fiable"},
      {42, "[ERROR][com.x] - a]: b]:   something odd  ", true, "Connexion impossible : something odd"},
  };
  for (const Case& c : cases) EXPECT_EQ(rdp_end_text(c.code, c.error, c.connected), c.want) << c.code << " " << c.error;
}

// The lines FreeRDP 2.11 really printed, as recorded against the shadow server.
TEST(RdpEndText, RecordedFreeRdpOutput) {
  // Keeps the last matching line of the recording, the single error line that rdp_end_text takes.
  const auto last_error_line = [](const std::string& name) {
    std::ifstream in(std::string(CALV_FIXTURES) + "/freerdp-2.11/" + name);
    std::string line, last;
    while (std::getline(in, line))
      if (line.find("ERROR") != std::string::npos || line.find("ERRCONNECT") != std::string::npos) last = line;
    return last;
  };
  const std::string closed = last_error_line("closed-port.stderr");
  // A fixture that cannot be opened yields an empty string, which would leave the next check
  // without a recorded line.
  ASSERT_FALSE(closed.empty());
  EXPECT_EQ(rdp_end_text(147, closed, false), "Connexion impossible : serveur injoignable");
  // The lowercase "serveur" marks the text chosen by code 147; a transport error line would have
  // given "Serveur injoignable".
  EXPECT_EQ(rdp_end_text(147, last_error_line("wrong-password.stderr"), false),
            "Connexion impossible : serveur injoignable");
  // Having been connected turns the same unreachable code 131 into a lost connection.
  EXPECT_EQ(rdp_end_text(131, last_error_line("server-gone.stderr"), true), "Connexion perdue : le serveur ne répond plus");
}

}  // namespace
