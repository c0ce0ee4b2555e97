// VNC entries opened by the App in a headless window against x11vnc on an Xvfb display,
// speaking RFB 3.3 with a password: the entry's password reaches the server, a wrong one
// ends the session with the handshake's French text, the session bar's Ctrl+Alt+Del and
// type-text dialog act on the session, and closing the tab is logged.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "session/vnc/vnc_peer.hpp"
#include "support/wait.hpp"

namespace calv::testing {
namespace {

constexpr std::uint64_t kVnc = 20;
const char* kServerPassword = "x11-secret";

struct VncApp : DialogsFixture {
  std::unique_ptr<TestXvfb> xvfb;
  std::unique_ptr<test::ServerProcess> server;
  test::TempDir tmp;
  std::uint16_t port = 0;

  void SetUp() override {
    DialogsFixture::SetUp();
    for (const char* p : {"x11vnc", "Xvfb"})
      if (!test::have_program(p)) GTEST_SKIP() << p << " is not installed";
    xvfb = std::make_unique<TestXvfb>("640x480x24");
    ASSERT_TRUE(xvfb->started());
    port = test::free_port();
    server = std::make_unique<test::ServerProcess>(
        std::vector<std::string>{"x11vnc", "-display", xvfb->display(), "-rfbport", std::to_string(port), "-localhost",
                                 "-rfbversion", "3.3", "-forever", "-shared", "-noxdamage", "-passwd", kServerPassword},
        tmp.path() + "/x11vnc.log");
    ASSERT_TRUE(test::wait_listening(*server, port)) << "x11vnc did not start";
  }
  void TearDown() override {
    DialogsFixture::TearDown();
    server.reset();
  }
  // A VNC entry on the server with `password`, opened by a double click on its tile.
  Session& open_with(const std::string& password) {
    Data d;
    Entry e = entry(kVnc, EntryKind::Vnc, "Poste VNC", std::nullopt);
    e.host = "127.0.0.1";
    e.port = port;
    e.password = SecretString(password);
    d.entries.push_back(e);
    d.next_id = kVnc + 1;
    start_on(d);
    EXPECT_TRUE(ui->double_click("Poste VNC"));
    EXPECT_EQ(app->sessions.sessions.size(), 1u);
    return *app->sessions.sessions.back();
  }
  template <typename F>
  ::testing::AssertionResult frames_until(F done, const std::string& what) {
    return wait_for(
        [&] {
          shell->step();
          return done();
        },
        what);
  }
};

TEST_F(VncApp, TheEntrysPasswordOpensTheRemoteDesktopInItsTab) {
  Session& s = open_with(kServerPassword);
  ASSERT_NE(s.vnc(), nullptr);
  EXPECT_EQ(s.status_label().rfind("Connexion", 0), 0u) << s.status_label();
  ASSERT_TRUE(frames_until([&] { return s.vnc()->texture != 0; }, "the remote picture"));
  EXPECT_EQ(s.status_label(), "Connectée");
  EXPECT_EQ(s.vnc()->texture_width, 640u);
  EXPECT_TRUE(app->nav.main_view == MainView::of_session(s.id));
  EXPECT_EQ(count("Envoyer Ctrl+Alt+Suppr"), 1);

  // The type-text dialog from the bar: typed into the session, counted in the status line.
  ASSERT_TRUE(ui->click("Taper un texte"));
  settle();
  ASSERT_TRUE(app->dialogs.type_text.open);
  EXPECT_FALSE(topmost("Taper dans la session")) << "nothing to type yet: the button is disabled";
  ui->type_text("é\nz");
  settle();
  click_topmost("Taper dans la session");
  settle();
  EXPECT_FALSE(app->dialogs.type_text.open);
  EXPECT_TRUE(app->dialogs.type_text.text.empty());
  EXPECT_EQ(app->window.status.value_or(Status{}).text, "3 caractère(s) tapé(s) dans Poste VNC");

  // Closing the tab cuts the connection and is logged.
  app->dispatch(act::CloseTab{MainView::of_session(s.id)});
  shell->step();
  EXPECT_TRUE(app->sessions.sessions.empty());
  EXPECT_TRUE(logged("Session fermée : Poste VNC"));
}

TEST_F(VncApp, AWrongPasswordEndsTheSessionWithTheServersRefusal) {
  Session& s = open_with("mauvais");
  ASSERT_TRUE(frames_until([&] { return s.ended(); }, "the refusal"));
  EXPECT_EQ(s.status_label(), "Authentification VNC refusée (mot de passe incorrect ?)");
  EXPECT_EQ(s.vnc()->texture, 0u);
  EXPECT_TRUE(logged("Session terminée : Poste VNC — Authentification VNC refusée (mot de passe incorrect ?)"));
}

TEST_F(VncApp, TheTypeTextDialogGoesWithItsSession) {
  Session& s = open_with(kServerPassword);
  const std::uint64_t id = s.id;
  app->dispatch(act::OpenTypeText{id});
  settle();
  ASSERT_TRUE(topmost("Texte à taper"));
  ui->type_text("jamais tapé");
  app->dispatch(act::CloseTab{MainView::of_session(id)});
  settle();
  EXPECT_FALSE(app->dialogs.type_text.open);
  EXPECT_FALSE(topmost("Texte à taper"));
  EXPECT_TRUE(app->dialogs.type_text.text.empty());
}

}  // namespace
}  // namespace calv::testing
