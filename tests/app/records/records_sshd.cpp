// A session to a real sshd recorded end to end: an SSH entry with recording and the text
// log on, commands typed through the window's input at known times of the injected clock,
// the session closed; the recordings dialog then lists the recording and the log, plays the
// recording to its end at ×64 and, moved back to 1:00 with the slider, shows the screen as it
// was then. This test binary is also the askpass program ssh runs (see its main).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/dialogs/sshd_app_fixture.hpp"
#include "session/record/recording.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using calv::test::SshdServer;

constexpr std::uint64_t kServer = 20;

struct RecordsSshd : SshdAppFixture {
  Session* session() const { return app->sessions.sessions.empty() ? nullptr : app->sessions.sessions.front().get(); }

  // Types a line into the session through the person's input path and waits for `shows`.
  void type_line(Session* s, const std::string& line, const std::string& shows) {
    ui->type_text(line);
    ui->press_key(Key::Enter);
    EXPECT_TRUE(run_until([&] { return screen(s).find(shows) != std::string::npos || s->ended(); })) << screen(s);
  }
};

TEST_F(RecordsSshd, ARecordedSessionIsListedAndReplayed) {
  Data d = tree();
  d.settings.ssh_client = server.ssh_client();
  d.settings.record_mode = record_mode::kTerminals;
  d.settings.term_log = true;
  Entry e = server_entry(kServer, server.password_login_options());
  e.password.assign(SshdServer::kPassword);
  d.entries.push_back(e);
  d.next_id = 30;
  start_on(d);
  app->open_entry(*find(kServer));
  Session* s = session();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(run_until([&] { return s->status_label() == "Active" || s->ended(); }));
  ASSERT_FALSE(s->ended()) << screen(s);
  ASSERT_TRUE(run_until([&] { return screen(s).find('$') != std::string::npos; })) << screen(s);

  clock.advance(30s);
  type_line(s, "echo PREMIERE_$((20+1))", "PREMIERE_21");
  clock.advance(60s);
  type_line(s, "echo SECONDE_$((40+2))", "SECONDE_42");
  clock.advance(60s);
  const std::uint64_t id = s->id;
  app->close_session(id);
  shell->step();

  // The folder beside the data file holds one recording and one log.
  const fs::path logs = folder() / "journaux";
  fs::path enr, log;
  for (const auto& f : fs::directory_iterator(logs)) (f.path().extension() == ".enr" ? enr : log) = f.path();
  ASSERT_FALSE(enr.empty());
  ASSERT_FALSE(log.empty());
  const std::string text = read_file(log);
  EXPECT_TRUE(text.starts_with("=== Serveur de test — ")) << text;
  EXPECT_NE(text.find("PREMIERE_21\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n=== fin "), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);

  // The ribbon's "Enregistrements" (tab "Affichage") opens the list.
  app->open_external = [](const std::string&) {};
  ASSERT_TRUE(ui->click("Affichage"));
  settle();
  ASSERT_TRUE(ui->click("Enregistrements"));
  settle();
  ASSERT_TRUE(app->recordings.records_open);
  EXPECT_TRUE(ui->find("Lire : " + enr.filename().string()));
  EXPECT_TRUE(ui->find("Ouvrir : " + log.filename().string()));
  ASSERT_TRUE(ui->click("Lire : " + enr.filename().string()));
  settle();
  ASSERT_TRUE(app->recordings.record_player);
  RecordPlayer& p = *app->recordings.record_player;
  EXPECT_TRUE(logged("Enregistrement consulté : " + p.title));
  EXPECT_GE(p.duration(), 90'000u);  // the last output; closing writes no record

  // ×64 to the end.
  ASSERT_TRUE(ui->click("Vitesse", "choix"));
  settle();
  ASSERT_TRUE(ui->click("64×"));
  settle();
  clock.advance(3s);
  settle();
  EXPECT_EQ(p.position, p.duration());
  EXPECT_FALSE(p.playing);
  EXPECT_NE(p.screen.screen_text().find("SECONDE_42"), std::string::npos) << p.screen.screen_text();

  // Back to 1:00: the first command's answer is there, the second one's not yet.
  const UiElement slider = *ui->find("Position", "réglage");
  const float grab = ImGui::GetStyle().GrabMinSize;
  const float frac = 60'000.0f / static_cast<float>(p.duration());
  const float x = slider.rect.left + 2 + grab / 2 + (slider.rect.right - slider.rect.left - 4 - grab) * frac;
  ui->click_at(Vec2{x, slider.rect.center().y});
  shell->step();
  EXPECT_NEAR(static_cast<double>(p.position), 60'000.0, 3'000.0);
  EXPECT_TRUE(ui->find("1:00 / " + play_time_text(p.duration()), "résultat") ||
              ui->find("0:59 / " + play_time_text(p.duration()), "résultat") ||
              ui->find("1:01 / " + play_time_text(p.duration()), "résultat"));
  const std::string at_one = p.screen.screen_text();
  EXPECT_NE(at_one.find("PREMIERE_21"), std::string::npos) << at_one;
  EXPECT_EQ(at_one.find("SECONDE_42"), std::string::npos) << at_one;
}

}  // namespace
}  // namespace calv::testing
