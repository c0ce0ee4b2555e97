// VNC entries opened by the App in a headless window against x11vnc on an Xvfb display,
// speaking RFB 3.3 with a password: the entry's password reaches the server, a wrong one
// ends the session with the handshake's French text, the session bar's Ctrl+Alt+Del and
// type-text dialog act on the session, and closing the tab is logged.
#include <gtest/gtest.h>

#include <stb_image.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/housekeeping/log_folder.hpp"
#include "session/record/recording.hpp"
#include "session/vnc/vnc_peer.hpp"
#include "session/vnc/vnc_session.hpp"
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
  Session& open_with(const std::string& password, std::uint8_t record_mode = 0, std::uint8_t sensitivity = 0) {
    Data d;
    d.settings.record_mode = record_mode;
    d.settings.record_sensitive = false;
    d.settings.record_interval_s = 1;
    Entry e = entry(kVnc, EntryKind::Vnc, "Poste VNC", std::nullopt);
    e.host = "127.0.0.1";
    e.port = port;
    e.password = SecretString(password);
    d.entries.push_back(e);
    d.next_id = kVnc + 1;
    start_on(d);
    EXPECT_TRUE(ui->double_click("Poste VNC"));
    // Made sensitive once open: the person passed the access gate.
    if (sensitivity > 0) app->doc.data->entries.back().sensitivity = sensitivity;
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


// The remote screen's colour, painted before the session opens.
void paint_root(const std::string& display) {
  ASSERT_EQ(std::system(("DISPLAY=" + display + " xsetroot -solid '#3366cc'").c_str()), 0);
}

TEST_F(VncApp, AScreenshotOfAHiddenTabComesFromTheFrameBuffer) {
  if (!test::have_program("xsetroot")) GTEST_SKIP() << "xsetroot is not installed";
  paint_root(xvfb->display());
  Session& s = open_with(kServerPassword);
  const std::uint64_t id = s.id;
  // x11vnc finds the painted root at its own next look at the screen: its first picture may
  // still be black.
  ASSERT_TRUE(frames_until(
      [&] {
        if (s.vnc()->texture == 0) return false;
        const std::optional<RgbaImage> f = grab_vnc_frame(*s.vnc()->shared);
        if (!f || f->width < 4 || f->height < 4) return false;
        const std::uint8_t* p = f->pixels.data() + (static_cast<std::size_t>(f->height / 4) * f->width + f->width / 4) * 4;
        return p[0] == 0x33 && p[1] == 0x66 && p[2] == 0xcc;
      },
      "the remote picture in the painted colour"));
  const std::filesystem::path pictures = tmp.path() + "/Images/Calvanesse";
  app->capture.pictures_folder = [pictures] { return pictures; };
  // Another view in front: the session is not drawn.
  app->nav.main_view = MainView::home();
  shell->step();
  ASSERT_FALSE(app->mosaic.drawn_sessions.contains(id));
  app->dispatch(act::SessionScreenshot{id});
  ASSERT_TRUE(frames_until([&] { return app->window.status && app->window.status->text.starts_with("Capture enregistrée : "); },
                           "the screenshot written"));
  const std::string path = app->window.status->text.substr(std::string("Capture enregistrée : ").size());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), pictures);
  EXPECT_TRUE(path.ends_with("_Poste_VNC.png")) << path;
  EXPECT_TRUE(logged("Capture d'écran : Poste VNC → " + path));
  std::filesystem::copy_file(path, "vnc_hidden_screenshot.png", std::filesystem::copy_options::overwrite_existing);
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr) << "the PNG decodes";
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The remote screen's colour, away from the pointer x11vnc draws in the middle.
  const unsigned char* mid = px + (static_cast<std::size_t>(h / 4) * w + w / 4) * 4;
  EXPECT_EQ(mid[0], 0x33);
  EXPECT_EQ(mid[1], 0x66);
  EXPECT_EQ(mid[2], 0xcc);
  EXPECT_EQ(mid[3], 255);
  stbi_image_free(px);
}

TEST_F(VncApp, TheAiIsRefusedTheScreenshotAndVideoOfASensitiveEntry) {
  Session& s = open_with(kServerPassword, 0, 1);
  ASSERT_TRUE(frames_until([&] { return s.vnc()->texture != 0; }, "the remote picture"));
  app->nav.password_revealed = true;
  app->dialogs.editor.editor_show_secrets = true;
  auto shot = OneShot<AiJson>::make();
  app->ai_session_screenshot(s.id, std::move(shot.tx));
  auto reply = shot.rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["error"], "Entrée sensible : capture refusée à l'IA (réglable dans Paramètres › Sécurité)");
  EXPECT_EQ(app->window.status->text, "« Poste VNC » est sensible : l'IA ne peut pas en capturer l'écran");
  EXPECT_TRUE(logged("Capture d'écran refusée à l'IA (entrée sensible) : Poste VNC"));
  // The person's own screenshot is taken.
  const std::filesystem::path pictures = tmp.path() + "/Images";
  app->capture.pictures_folder = [pictures] { return pictures; };
  app->dispatch(act::SessionScreenshot{s.id});
  EXPECT_TRUE(frames_until([&] { return app->window.status->text.starts_with("Capture enregistrée"); }, "the file"));

  // With the setting on, the AI's picture is taken and nothing revealed stays in clear.
  app->doc.data->settings.ai_allow_sensitive = true;
  auto allowed = OneShot<AiJson>::make();
  app->ai_session_screenshot(s.id, std::move(allowed.tx));
  EXPECT_FALSE(app->nav.password_revealed);
  EXPECT_FALSE(app->dialogs.editor.editor_show_secrets);
  std::expected<AiJson, RecvError> got;
  ASSERT_TRUE(frames_until([&] { return (got = allowed.rx.try_recv()).has_value(); }, "the AI's picture"));
  EXPECT_EQ((*got)["ok"], true);
  EXPECT_EQ((*got)["result"]["width"], 640);
  EXPECT_EQ((*got)["result"]["session"], "Poste VNC");
  EXPECT_FALSE((*got)["result"]["png_base64"].get<std::string>().empty());
  EXPECT_FALSE((*got)["result"].contains("text"));

  // A video of the session: refused to the AI while the setting is off.
  app->doc.data->settings.ai_allow_sensitive = false;
  app->sessions.main_window_id = 1;
  app->capture.ffmpeg_found = [] { return true; };
  app->ai.ai_frame = true;
  auto video = app->start_video(s.id);
  app->ai.ai_frame = false;
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error(), "Entrée sensible : vidéo refusée à l'IA (réglable dans Paramètres › Sécurité)");
}

TEST_F(VncApp, VideoRefusalsInOrder) {
  Session& s = open_with(kServerPassword);
  app->capture.ffmpeg_found = [] { return false; };
  auto r = app->start_video(std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Vidéo impossible : le programme ffmpeg n'est pas installé (Linux : paquet ffmpeg ; Windows : ffmpeg.exe dans "
            "le PATH).");
  app->capture.ffmpeg_found = [] { return true; };
  app->sessions.main_window_id.reset();
  EXPECT_EQ(app->start_video(std::nullopt).error(), "Fenêtre de l'application introuvable");
  app->sessions.main_window_id = 1;
  EXPECT_EQ(app->start_video(s.id + 100).error(), "Session introuvable (voir app_state)");
  EXPECT_EQ(app->stop_video(s.id, std::nullopt).error(), "Aucune vidéo en cours pour cette cible");
  // The person's toggle shows the error in the status line.
  app->dispatch(act::ToggleVideo{s.id + 100});
  EXPECT_EQ(app->window.status->text, "Session introuvable (voir app_state)");
}

TEST_F(VncApp, TheRecordingPolicyCapturesImagesFromLevelTwoOnly) {
  {
    Session& s = open_with(kServerPassword, 1);
    EXPECT_FALSE(app->capture.session_captures.contains(s.id)) << "terminals only";
    shell.reset();
  }
  Session& s = open_with(kServerPassword, 2);
  ASSERT_TRUE(app->capture.session_captures.contains(s.id));
  const std::filesystem::path logs = log_folder(app->doc.data->settings, app->doc.store.path());
  std::filesystem::path rec;
  ASSERT_TRUE(frames_until(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(logs, ec))
          if (e.path().extension() == ".enr") rec = e.path();
        return !rec.empty();
      },
      "the recording"));
  // Closing the session drops its capture, whose end writes the buffered record out.
  app->dispatch(act::CloseTab{MainView::of_session(s.id)});
  shell->step();
  EXPECT_TRUE(app->capture.session_captures.empty());
  auto key = app->doc.store.recording_key("enregistrements");
  Result<Recording> r;
  ASSERT_TRUE(wait_for(
      [&] {
        r = read_recording(rec, key ? &*key : nullptr);
        return r && !r->events.empty();
      },
      "the image record"));
  EXPECT_EQ(r->header.kind, "image");
  EXPECT_EQ(r->header.name, "Poste VNC");
  EXPECT_EQ(r->events.size(), 1u) << "a remote screen that does not change gives one picture";
  EXPECT_EQ(r->events[0].kind, record_event::kImage);
}

}  // namespace
}  // namespace calv::testing
