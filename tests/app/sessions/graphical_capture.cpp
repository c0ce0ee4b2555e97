// Captures of the sessions whose picture is an outside program's X11 window, opened by the App
// in a headless window whose own X11 window is stood in for by a window on a private Xvfb:
// RDP through the real xfreerdp against freerdp-shadow-cli sharing another Xvfb, and TigerVNC's
// viewer (the outside VNC viewer) against Xtigervnc. The PNG screenshots are read back by
// ImageMagick's identify and kept in the build folder (graphical_capture_*.png); the videos,
// written by the real ffmpeg, are read back by ffprobe and ffmpeg.
#include <stdexcept>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <stb_image.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/housekeeping/log_folder.hpp"
#include "session/vnc/vnc_peer.hpp"
#include "session/x11/x11_display.hpp"
#include "store/crypto.hpp"
#include "support/rdp_shadow.hpp"
#include "support/wait.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kEntry = 30;
struct Colour {
  int r, g, b;
};
// The shared desktops' colours, which the program's own screen does not use.
constexpr Colour kRdpColour{0x30, 0xa0, 0x50};
constexpr Colour kVncColour{0xc0, 0x40, 0x90};

// One X server for the process: the program's shared X connection opens on DISPLAY once.
// A window of the headless window's size stands for the application's own window.
struct Screen {
  TestXvfb xvfb{"1600x1000x24"};
  std::shared_ptr<X11Display> x;
  XWindow main = 0;
  Screen() {
    if (!xvfb.started()) return;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    x = X11Display::open(xvfb.display());
    if (!x->present()) return;
    main = x->create_child_window(x->root()).value_or(0);
    x->place_window(main, 0, 0, 1440, 880, true);
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

std::string shell_out(const std::string& command) {
  std::string out = run_capture(command + " 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // How many pixels lie within 24 of the colour on each channel (lossy codecs, scaling).
  std::size_t near(Colour c) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
      n += std::abs(rgba[i] - c.r) <= 24 && std::abs(rgba[i + 1] - c.g) <= 24 && std::abs(rgba[i + 2] - c.b) <= 24;
    return n;
  }
};

std::optional<Picture> decode_png_bytes(const std::string& bytes) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) return std::nullopt;
  Picture p{w, h, std::vector<std::uint8_t>(px, px + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(px);
  return p;
}

std::optional<Picture> decode_png(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return decode_png_bytes(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::vector<fs::path> files_in(const fs::path& folder, std::string_view ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

struct GraphicalCapture : DialogsFixture {
  test::TempDir tmp;
  std::optional<std::string> saved_home;

  void SetUp() override {
    DialogsFixture::SetUp();
    if (!screen().main) GTEST_SKIP() << "Xvfb is not installed or did not start";
    for (const char* p : {"ffmpeg", "ffprobe", "identify"})
      if (!have_tool(p)) GTEST_SKIP() << p << " is not installed";
    // FreeRDP keeps its known hosts and settings under HOME.
    saved_home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
    ::setenv("HOME", tmp.path().c_str(), 1);
  }
  void TearDown() override {
    DialogsFixture::TearDown();
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
  }

  // The entry opened by a double click in a window whose X11 window is the stand-in.
  Session& open(Entry e, const Settings& settings) {
    Data d;
    d.settings = settings;
    d.settings.rdp_cert_warning = false;  // the shadow server's certificate is made for this run
    e.id = kEntry;
    d.entries.push_back(e);
    d.next_id = kEntry + 1;
    start_on(d);
    app->tray.tray_state = TrayState::Unavailable;  // no tray on this display
    app->sessions.main_window_id = screen().main;
    app->capture.pictures_folder = [p = pictures()] { return p; };
    app->capture.videos_folder = [v = videos()] { return v; };
    EXPECT_TRUE(ui->double_click(e.name));
    // An RDP opening waits for the lookup of the installed FreeRDP, answered in a later frame.
    EXPECT_TRUE(wait_for(
        [&] {
          shell->step();
          return !app->sessions.sessions.empty();
        },
        "the session", std::chrono::seconds(120)));
    EXPECT_EQ(app->sessions.sessions.size(), 1u);
    if (app->sessions.sessions.empty()) throw std::runtime_error("the entry opened no session");
    return *app->sessions.sessions.back();
  }
  fs::path pictures() const { return fs::path(tmp.path()) / "Images" / "Calvanesse"; }
  fs::path videos() const { return fs::path(tmp.path()) / "Videos" / "Calvanesse"; }

  template <typename F>
  ::testing::AssertionResult frames_until(F done, const std::string& what) {
    return wait_for(
        [&] {
          shell->step();
          return done();
        },
        what, std::chrono::seconds(120));
  }
  // Frames until the session's own picture shows `colour` over at least `pixels` pixels.
  ::testing::AssertionResult shows(const Session& s, Colour colour, std::size_t pixels) {
    return frames_until(
        [&] {
          std::optional<RgbaImage> img = app->session_picture(s);
          if (!img) return false;
          Picture p{img->width, img->height, std::move(img->pixels)};
          return p.near(colour) >= pixels;
        },
        "the session's picture");
  }
  // The person's screenshot of the session: the file written, as the status line tells.
  std::optional<fs::path> screenshot(std::uint64_t id) {
    app->window.status.reset();
    app->dispatch(act::SessionScreenshot{id});
    const std::string_view kSaved = "Capture enregistrée : ";
    if (!frames_until([&] { return app->window.status && app->window.status->text.starts_with(kSaved); },
                      "the screenshot written"))
      return std::nullopt;
    return fs::path(app->window.status->text.substr(kSaved.size()));
  }
};

// "PNG <width>x<height>" as identify reads the file.
std::string identified(const fs::path& file) { return shell_out("identify -format '%m %wx%h' '" + file.string() + "'"); }

// "codec,width,height" of the video's first stream, as ffprobe reads it.
std::string probed(const fs::path& file) {
  return shell_out("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                   file.string() + "'");
}

// How many pictures of `w` × `h` ffmpeg decodes from the video.
std::size_t frame_count(const fs::path& video, int w, int h) {
  FILE* p = ::popen(("ffmpeg -loglevel error -i '" + video.string() + "' -f rawvideo -pix_fmt rgba - 2>/dev/null").c_str(), "r");
  if (!p) return 0;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
  std::size_t n = 0;
  while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) ++n;
  ::pclose(p);
  return n;
}

// The video's last picture, decoded by ffmpeg.
std::optional<Picture> last_frame(const fs::path& video, const fs::path& png) {
  if (std::system(("ffmpeg -loglevel error -y -i '" + video.string() + "' -update 1 '" + png.string() + "'").c_str()) != 0)
    return std::nullopt;
  return decode_png(png);
}

struct RdpCapture : GraphicalCapture {
  std::unique_ptr<RdpShadow> server;
  void SetUp() override {
    GraphicalCapture::SetUp();
    if (IsSkipped()) return;
    if (!have_tool("xfreerdp")) GTEST_SKIP() << "xfreerdp is not installed";
    server = std::make_unique<RdpShadow>(tmp.path(), "800x600x24", "#30a050");
    if (server->missing()) GTEST_SKIP() << server->missing() << " is not installed";
    ASSERT_TRUE(server->ready()) << "freerdp-shadow-cli did not start";
  }
  void TearDown() override {
    GraphicalCapture::TearDown();
    server.reset();
  }
  Entry rdp_entry() const {
    Entry e = entry(kEntry, EntryKind::Rdp, "Bureau partagé", std::nullopt);
    e.host = "127.0.0.1";
    e.port = server->port();
    e.username = RdpShadow::kUser;
    e.password = SecretString(RdpShadow::kPassword);
    return e;
  }
};

TEST_F(RdpCapture, TheRecordingPolicyFilmsTheSessionAndTheScreenshotShowsIt) {
  Settings st;
  st.record_mode = record_mode::kTerminalsVideo;
  st.record_sensitive = false;
  Session& s = open(rdp_entry(), st);
  const std::uint64_t id = s.id;
  ASSERT_NE(s.rdp(), nullptr);
  ASSERT_TRUE(s.rdp()->container()) << "FreeRDP draws into a window of ours";
  EXPECT_TRUE(app->capture.session_captures.contains(id)) << "level 3 with ffmpeg: a video from the opening";
  ASSERT_TRUE(shows(s, kRdpColour, 700 * 500)) << s.status_label();

  // The person's screenshot: FreeRDP's window, the shared desktop in it.
  std::optional<fs::path> file = screenshot(id);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->parent_path(), pictures());
  EXPECT_TRUE(file->filename().string().ends_with("_Bureau_partagé.png")) << *file;
  EXPECT_TRUE(logged("Capture d'écran : Bureau partagé → " + file->string()));
  std::optional<Picture> png = decode_png(*file);
  ASSERT_TRUE(png);
  EXPECT_EQ(identified(*file), fmt::format("PNG {}x{}", png->width, png->height));
  fs::copy_file(*file, "graphical_capture_rdp.png", fs::copy_options::overwrite_existing);
  EXPECT_GE(png->near(kRdpColour), 700u * 500u) << "the shared desktop in the picture";

  // Closing the tab stops the capture; ffmpeg finishes its files (FreeRDP's window may have
  // changed size while it connected: a file each), each playable and readable by its owner
  // only. What the pictures show is checked on the video on demand below, which films the
  // same window through the same thread at a steadier moment.
  const fs::path logs = log_folder(app->doc.data->settings, app->doc.store.path());
  app->dispatch(act::CloseTab{MainView::of_session(id)});
  shell->step();
  EXPECT_FALSE(app->capture.session_captures.contains(id));
  std::vector<fs::path> mkv;
  std::string probe;
  ASSERT_TRUE(wait_for(
      [&] {
        mkv = files_in(logs, ".mkv");
        return !mkv.empty() && std::all_of(mkv.begin(), mkv.end(),
                                           [&](const fs::path& f) { return (probe = probed(f)).starts_with("h264,"); });
      },
      "playable videos of the session"))
      << probe;
  for (const fs::path& f : mkv) {
    EXPECT_NE(f.filename().string().find("_Bureau_partagé"), std::string::npos) << f;
    struct stat st_buf {};
    ASSERT_EQ(::stat(f.c_str(), &st_buf), 0);
    EXPECT_EQ(st_buf.st_mode & 0777, 0600u) << f;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(probed(f).c_str(), "h264,%d,%d", &w, &h), 2) << f;
    EXPECT_TRUE(w % 2 == 0 && h % 2 == 0) << f;
    EXPECT_GT(frame_count(f, w, h), 0u) << f;
  }
}

TEST_F(RdpCapture, AVideoOnDemandFilmsOnlyTheSessionsPlaceInTheWindow) {
  Session& s = open(rdp_entry(), Settings{});
  const std::uint64_t id = s.id;
  ASSERT_TRUE(shows(s, kRdpColour, 700 * 500)) << s.status_label();
  EXPECT_FALSE(app->capture.session_captures.contains(id)) << "recording off";

  // The session bar's toggle, twice.
  app->dispatch(act::ToggleVideo{id});
  EXPECT_EQ(app->window.status->text, "Vidéo en cours : Bureau partagé");
  ASSERT_TRUE(frames_until([&] { return files_in(videos(), ".mp4").size() == 1; }, "the video file"));
  const Rect drawn = app->mosaic.session_rects.at(id);
  app->dispatch(act::ToggleVideo{id});
  const std::string_view kSaved = "Vidéo enregistrée : ";
  ASSERT_TRUE(frames_until([&] { return app->window.status && app->window.status->text.starts_with(kSaved); },
                           "the video stopped"));
  // One file: the crop is in place before the first picture.
  const fs::path video = app->window.status->text.substr(kSaved.size());
  EXPECT_EQ(files_in(videos(), ".mp4"), std::vector<fs::path>{video});
  EXPECT_TRUE(video.filename().string().ends_with("_video-Bureau_partagé.mp4")) << video;
  // The crop of the stand-in window to the session's rectangle (pixels per point 1).
  const int w = static_cast<int>(drawn.right) - static_cast<int>(drawn.left);
  const int h = static_cast<int>(drawn.bottom) - static_cast<int>(drawn.top);
  std::string probe;
  ASSERT_TRUE(wait_for([&] { return (probe = probed(video)).starts_with("h264,"); }, "a playable video")) << probe;
  EXPECT_EQ(probe, fmt::format("h264,{},{}", w / 2 * 2, h / 2 * 2));
  std::optional<Picture> frame = last_frame(video, "graphical_capture_rdp_session_video.png");
  ASSERT_TRUE(frame);
  EXPECT_GE(frame->near(kRdpColour), 600u * 400u) << "the session, not the rest of the window";
}

TEST_F(RdpCapture, TheAiIsRefusedThePictureOfASensitiveEntryButThePersonIsNot) {
  Entry e = rdp_entry();
  Session& s = open(e, Settings{});
  const std::uint64_t id = s.id;
  // Made sensitive once open: the person passed the access gate.
  app->doc.data->entries.back().sensitivity = 1;
  ASSERT_TRUE(shows(s, kRdpColour, 700 * 500)) << s.status_label();
  app->nav.password_revealed = true;

  auto refused = OneShot<AiJson>::make();
  app->ai_session_screenshot(id, std::move(refused.tx));
  auto reply = refused.rx.try_recv();
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["ok"], false);
  EXPECT_EQ((*reply)["error"], "Entrée sensible : capture refusée à l'IA (réglable dans Paramètres › Sécurité)");
  EXPECT_EQ(app->window.status->text, "« Bureau partagé » est sensible : l'IA ne peut pas en capturer l'écran");
  EXPECT_TRUE(logged("Capture d'écran refusée à l'IA (entrée sensible) : Bureau partagé"));
  EXPECT_TRUE(files_in(pictures(), ".png").empty());
  app->ai.ai_frame = true;
  auto video = app->start_video(id);
  app->ai.ai_frame = false;
  ASSERT_FALSE(video);
  EXPECT_EQ(video.error(), "Entrée sensible : vidéo refusée à l'IA (réglable dans Paramètres › Sécurité)");

  // The person's own screenshot is taken.
  std::optional<fs::path> file = screenshot(id);
  ASSERT_TRUE(file);
  EXPECT_EQ(identified(*file).substr(0, 4), "PNG ");

  // Allowed by the settings: the AI gets FreeRDP's picture, with nothing revealed in clear.
  app->doc.data->settings.ai_allow_sensitive = true;
  auto allowed = OneShot<AiJson>::make();
  app->ai_session_screenshot(id, std::move(allowed.tx));
  EXPECT_FALSE(app->nav.password_revealed);
  std::expected<AiJson, RecvError> got;
  ASSERT_TRUE(frames_until([&] { return (got = allowed.rx.try_recv()).has_value(); }, "the AI's picture"));
  ASSERT_EQ((*got)["ok"], true) << got->dump().substr(0, 300);
  EXPECT_EQ((*got)["result"]["session"], "Bureau partagé");
  EXPECT_FALSE((*got)["result"].contains("text"));
  auto bytes = base64_decode((*got)["result"]["png_base64"].get<std::string>());
  ASSERT_TRUE(bytes);
  std::optional<Picture> png = decode_png_bytes(*bytes);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, (*got)["result"]["width"].get<int>());
  EXPECT_EQ(png->height, (*got)["result"]["height"].get<int>());
  EXPECT_GE(png->near(kRdpColour), 700u * 500u);
}

struct ViewerCapture : GraphicalCapture {
  std::unique_ptr<test::TigerVnc> server;
  void SetUp() override {
    GraphicalCapture::SetUp();
    if (IsSkipped()) return;
    for (const char* p : {"xtigervncviewer", "Xtigervnc", "xsetroot"})
      if (!have_tool(p)) GTEST_SKIP() << p << " is not installed";
    server = std::make_unique<test::TigerVnc>(tmp, "None", "bureau");
    ASSERT_TRUE(server->ready()) << "Xtigervnc did not start";
    ASSERT_EQ(std::system(("DISPLAY=" + server->display() + " xsetroot -solid '#c04090'").c_str()), 0);
  }
  void TearDown() override {
    GraphicalCapture::TearDown();
    server.reset();
  }
};

TEST_F(ViewerCapture, TheOutsideViewersWindowIsPhotographedWhileShownAndNeverRecorded) {
  Entry e = entry(kEntry, EntryKind::Vnc, "Poste distant", std::nullopt);
  e.host = "127.0.0.1";
  e.port = server->port();
  Settings st;
  st.vnc_viewer = "xtigervncviewer";
  st.record_mode = record_mode::kTerminalsVideo;
  Session& s = open(e, st);
  const std::uint64_t id = s.id;
  ASSERT_NE(s.embedded(), nullptr);
  EXPECT_FALSE(app->capture.session_captures.contains(id)) << "embedded programs are not recorded";
  ASSERT_TRUE(shows(s, kVncColour, 600 * 440)) << s.status_label();

  // The viewer paints its window itself and, under load, was once seen with its desktop black
  // (only its "Press F8" hint drawn) just after a picture of it showed the desktop: a
  // screenshot is the window as it stands, so one is taken again while it shows no desktop.
  std::optional<fs::path> file;
  std::optional<Picture> png;
  for (int attempt = 0; attempt < 20; ++attempt) {
    file = screenshot(id);
    ASSERT_TRUE(file);
    png = decode_png(*file);
    ASSERT_TRUE(png);
    if (png->near(kVncColour) >= 600u * 440u) break;
    ASSERT_TRUE(shows(s, kVncColour, 600 * 440)) << s.status_label();
  }
  EXPECT_TRUE(file->filename().string().ends_with("_Poste_distant.png")) << *file;
  EXPECT_EQ(identified(*file), fmt::format("PNG {}x{}", png->width, png->height));
  fs::copy_file(*file, "graphical_capture_viewer.png", fs::copy_options::overwrite_existing);
  EXPECT_GE(png->near(kVncColour), 600u * 440u) << "the remote desktop in the picture";

  // The AI's picture is the same window's (taken again, as above, while the desktop is black).
  std::expected<AiJson, RecvError> got;
  std::optional<Picture> ai_png;
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto shot = OneShot<AiJson>::make();
    app->ai_session_screenshot(id, std::move(shot.tx));
    ASSERT_TRUE(frames_until([&] { return (got = shot.rx.try_recv()).has_value(); }, "the AI's picture"));
    ASSERT_EQ((*got)["ok"], true) << got->dump().substr(0, 300);
    auto bytes = base64_decode((*got)["result"]["png_base64"].get<std::string>());
    ASSERT_TRUE(bytes);
    ai_png = decode_png_bytes(*bytes);
    ASSERT_TRUE(ai_png);
    if (ai_png->near(kVncColour) >= 600u * 440u) break;
    ASSERT_TRUE(shows(s, kVncColour, 600 * 440)) << s.status_label();
  }
  EXPECT_EQ((*got)["result"]["width"], ai_png->width);
  EXPECT_EQ((*got)["result"]["height"], ai_png->height);
  EXPECT_GE(ai_png->near(kVncColour), 600u * 440u);

  // Another view in front: the viewer's window is hidden with its tab, and neither its own
  // picture nor the window's can be taken.
  app->nav.main_view = MainView::home();
  ASSERT_TRUE(frames_until([&] { return !app->session_picture(s).has_value(); }, "the viewer hidden"));
  EXPECT_FALSE(app->mosaic.drawn_sessions.contains(id));
  app->dispatch(act::SessionScreenshot{id});
  EXPECT_EQ(app->window.status->text, "Capture impossible : affichez la session à l'écran");
}

}  // namespace
}  // namespace calv::testing
