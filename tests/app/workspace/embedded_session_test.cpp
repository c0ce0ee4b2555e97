// Embedded programs in the App without an X server: the status screen while the window is
// awaited, no separate window before it was found, and RustDesk's log errors taken once per
// error: journalled, then the login notice or the status line.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/workspace/workspace_fixture.hpp"
#include "launch/graphical_starters.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;

struct EmbeddedSession : WorkspaceFixture {
  fs::path dir;
  std::string saved_home;

  void SetUp() override {
    dir = fs::temp_directory_path() / ("calv-app-embedded-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    saved_home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    ::setenv("HOME", (dir / "home").c_str(), 1);
  }
  void TearDown() override {
    // RustDesk is never killed by the session: the stand-ins are ended here.
    for (auto& s : app->sessions.sessions) {
      if (s->embedded() && s->embedded()->pid() > 0) ::kill(s->embedded()->pid(), SIGKILL);
      s->close();
    }
    ::setenv("HOME", saved_home.c_str(), 1);
    fs::remove_all(dir);
  }

  // A RustDesk stand-in that writes `line` to RustDesk's log and waits.
  Session& rustdesk(const std::string& line) {
    const fs::path program = dir / "rustdesk";
    std::ofstream(program) << "#!/bin/sh\nlog=\"$HOME/.local/share/logs/RustDesk/rustdesk_rCURRENT.log\"\n"
                              "mkdir -p \"$(dirname \"$log\")\"\nprintf '%s\\n' '"
                           << line << "' >> \"$log\"\nexec tail -f /dev/null\n";
    ::chmod(program.c_str(), 0755);
    Session& s = add_session(entry_id(0), "assistance", EntryKind::RustDesk);
    auto kind = start_rustdesk(program.string(), "123456789", SecretString());
    EXPECT_TRUE(kind) << (kind ? "" : kind.error());
    if (kind) s.kind = std::move(*kind);
    return s;
  }
};

TEST_F(EmbeddedSession, WaitingForItsWindowShowsTheStatusScreenAndCannotLeaveItsTab) {
  started();
  Session& s = add_session(entry_id(0), "visionneuse", EntryKind::Vnc);
  auto kind = start_external_vnc_viewer("/bin/sleep", "600");
  ASSERT_TRUE(kind) << kind.error();
  s.kind = std::move(*kind);
  show(s.id);
  shell->step();
  shell->step();
  EXPECT_EQ(s.status_label(), "Démarrage de la visionneuse…");
  for (const UiElement& e : app->drawn.ui_elements) EXPECT_NE(e.label, "Fenêtre séparée");
  app->dispatch(act::ToggleDetached{s.id});
  EXPECT_TRUE(app->sessions.detached.empty());
  EXPECT_TRUE(app->mosaic.placed_windows.empty());
  // Closing the tab ends the program.
  const pid_t pid = s.embedded()->pid();
  app->dispatch(act::CloseTab{MainView::of_session(s.id)});
  EXPECT_TRUE(app->sessions.sessions.empty());
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(EmbeddedSession, RustDeskLogErrorsReachTheStatusLineOrTheLoginNotice) {
  started();
  Session& offline = rustdesk("Connection closed: Remote desktop is offline or does not exist");
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return status().starts_with("RustDesk : l'appareil distant est éteint");
  }));
  EXPECT_EQ(status_kind(), StatusKind::Error);
  EXPECT_EQ(last_log(), "assistance : " + status());
  EXPECT_FALSE(offline.embedded()->pending_error());
  EXPECT_FALSE(app->dialogs.rustdesk_login);
  ::kill(offline.embedded()->pid(), SIGKILL);
  app->dispatch(act::CloseTab{MainView::of_session(offline.id)});

  Session& login = rustdesk("Connection closed: Login required");
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return app->dialogs.rustdesk_login.has_value();
  }));
  EXPECT_EQ(app->dialogs.rustdesk_login->session, login.id);
  EXPECT_TRUE(app->dialogs.rustdesk_login->text.starts_with("Connexion refusée par le serveur public de RustDesk"));
  // The status keeps the error while the session stays open.
  EXPECT_EQ(login.status_label(), app->dialogs.rustdesk_login->text);
  EXPECT_FALSE(login.ended());
}

// Simultaneous typing: a line typed once into one pane's shell reaches the other pane's shell.
TEST_F(WorkspaceFixture, BroadcastTypingSendsALineToBothShells) {
  App& a = started();
  auto ui = app_driver();
  Session& s1 = add_shell(0, "un");
  Session& s2 = add_shell(0, "deux");
  a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(s1.id), Layout::leaf(s2.id));
  show(s1.id);
  shell->step();
  a.dispatch(act::ToggleBroadcastTyping{});
  ASSERT_TRUE(a.mosaic.broadcast_typing);
  shell->step();
  ui->click_at(a.mosaic.session_rects.at(s1.id).center());
  ui->type_text("echo double-$((6*7))");
  ui->press_key(Key::Enter);
  auto shows = [&](Session& s) { return s.term()->screen().screen_text().find("double-42") != std::string::npos; };
  EXPECT_TRUE(wait_until([&] {
    s1.term()->poll();
    s2.term()->poll();
    shell->step();
    return shows(s1) && shows(s2);
  }));
}

}  // namespace
}  // namespace calv::testing
