// Captures in the real program under a private Xvfb: a person films a local shell session
// with the session bar's button (clicked with xdotool) and stops it; the video, read back by
// ffprobe, holds the session's area. The AI then takes the session's screenshot and films
// the whole window through the control channel. Screenshots are kept in the build folder
// (capture_window*.png).
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "store/crypto.hpp"
#include "support/program_window.hpp"
#include "support/python_control.hpp"

namespace calv::testing {
namespace {

using Json = nlohmann::json;

// Takes the files directly in the folder, not those of subfolders; ext includes the dot. With the
// error code, a folder that does not exist yet gives an empty list instead of an exception, so
// callers can poll before the first video is made. Sorting gives a stable order.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder, std::string_view ext) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// "codec,width,height" of the first video stream.
std::string probe(const std::filesystem::path& file) {
  // Errors are discarded, so a file that cannot be read yet gives no codec and the caller can try
  // again. The trailing newlines are removed so that the result can be compared whole, as in
  // "h264,1280,720".
  std::string out = run_capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                "-of csv=p=0 '" + file.string() + "' 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct CaptureWindow : ProgramWindow {
  std::filesystem::path discovery() const { return PythonControl(dir).discovery(); }
  Json ask1(const std::string& cmd, const Json& args = nullptr) { return PythonControl(dir).ask1(cmd, args); }
  // The centre of the control labelled `label`, in pixels of the window.
  std::optional<std::pair<int, int>> element(const std::string& label) {
    // The request narrows the list to labels containing the text; the exact comparison after it
    // keeps a longer label from being clicked by mistake. The first match wins.
    Json r = ask1("app_ui_elements", {{"contains", label}});
    for (const Json& e : r["result"]["elements"])
      if (e["label"] == label) return std::pair{e["center_x"].get<int>(), e["center_y"].get<int>()};
    return std::nullopt;
  }
};

TEST_F(CaptureWindow, ThePersonFilmsASessionAndTheAiTakesItsPictureAndFilmsTheWindow) {
  // Python carries the control channel and ffprobe reads the videos; a machine lacking either
  // skips the test instead of failing it.
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  if (run_capture("command -v ffprobe").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  start_display("capture_window");
  Data d;
  d.entries.push_back(shell_entry(1, "Shell local"));
  d.next_id = 2;
  // The test talks to the program through the AI's channel and no step answers a confirmation, so
  // the channel is turned on and the confirmation of clients turned off.
  d.settings.ai_enabled = true;
  d.settings.ai_confirm_clients = false;
  {
    // Saved before the program starts, so that it finds this configuration when it loads. The
    // block ends the store's life before the program opens the same file.
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  start_app();
  // The control commands need this file, so nothing is asked before it exists.
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(discovery()); }, "the discovery file"));
  const Window w = focus_window();
  ASSERT_EQ(ask1("click_element", {{"label", "Shell local"}, {"double", true}})["ok"], true);
  std::uint64_t session = 0;
  ASSERT_TRUE(wait_for(
      [&] {
        Json s = ask1("app_state");
        // The double click does not open the session at once; the list is tested for being empty
        // before its first item is read.
        if (s["result"]["sessions"].empty()) return false;
        session = s["result"]["sessions"][0]["id"].get<std::uint64_t>();
        return s["result"]["sessions"][0]["state"] == "Active";
      },
      "the shell session"));

  // The person's click on the session bar's video button.
  std::optional<std::pair<int, int>> film;
  // The assignment inside the condition keeps the position found by the successful try, so the
  // click needs no second request.
  ASSERT_TRUE(wait_for([&] { return (film = element("Vidéo de la session")).has_value(); }, "the video button"));
  // The element's centre is relative to the window while xdotool counts from the screen's corner,
  // so the window's origin is added: an origin of 10,20 and a centre of 300,40 give 310,60.
  x("xdotool mousemove " + std::to_string(w.r.x + film->first) + " " + std::to_string(w.r.y + film->second) +
    " click 1");
  const auto videos = dir / "Videos" / "Calvanesse";
  // The file appears when filming has begun; the text is sent after that, so that it falls within
  // the video.
  ASSERT_TRUE(wait_for([&] { return files_in(videos, ".mp4").size() == 1; }, "the session's video file"));
  ASSERT_EQ(ask1("send_text", {{"session_id", session}, {"text", "echo filmé\n"}})["ok"], true);
  std::optional<std::pair<int, int>> stop;
  ASSERT_TRUE(wait_for([&] { return (stop = element("Arrêter la vidéo")).has_value(); }, "the stop button"));
  shoot("capture_window_filming.png");
  x("xdotool mousemove " + std::to_string(w.r.x + stop->first) + " " + std::to_string(w.r.y + stop->second) +
    " click 1");
  // The button goes back to its first label once filming has ended, which is the sign that the
  // file can be looked at.
  ASSERT_TRUE(wait_for([&] { return element("Vidéo de la session").has_value(); }, "the video stopped"));
  const auto filmed = files_in(videos, ".mp4");
  ASSERT_EQ(filmed.size(), 1u);
  // The entry's name is part of the file's name, with its space turned into an underscore.
  EXPECT_TRUE(filmed[0].filename().string().ends_with("_video-Shell_local.mp4")) << filmed[0];
  std::string probed;
  // The file may not be readable the moment the button changes, so it is probed until a codec is
  // named.
  ASSERT_TRUE(wait_for([&] { return (probed = probe(filmed[0])).starts_with("h264,"); }, "a playable video")) << probed;
  // The session's area, not the whole window.
  int vw = 0, vh = 0;
  // Two fields converted means that width and height were both present.
  ASSERT_EQ(std::sscanf(probed.c_str(), "h264,%d,%d", &vw, &vh), 2) << probed;
  EXPECT_GT(vw, 200);
  EXPECT_LT(vw, w.r.w);
  EXPECT_LT(vh, w.r.h);

  // The AI's screenshot of the shown session: its picture, its text and its file.
  Json shot = ask1("session_screenshot", {{"session_id", session}});
  // The answer holds the whole picture in base64, so a failure prints just its first 300
  // characters.
  ASSERT_EQ(shot["ok"], true) << shot.dump().substr(0, 300);
  EXPECT_EQ(shot["result"]["session"], "Shell local");
  EXPECT_NE(shot["result"]["text"].get<std::string>().find("filmé"), std::string::npos);
  const std::filesystem::path file = shot["result"]["file"].get<std::string>();
  EXPECT_EQ(file.parent_path(), dir / "Pictures" / "Calvanesse");
  auto png = base64_decode(shot["result"]["png_base64"].get<std::string>());
  ASSERT_TRUE(png.has_value());
  int pw = 0, ph = 0, pn = 0;
  // The last argument asks for four channels per pixel whatever the PNG holds; pn receives the
  // file's own number. The index arithmetic below relies on those four.
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png->data()),
                                            static_cast<int>(png->size()), &pw, &ph, &pn, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(pw, shot["result"]["width"].get<int>());
  EXPECT_EQ(ph, shot["result"]["height"].get<int>());
  std::size_t opaque = 0;
  // Alpha is the fourth byte of a pixel: for pixel 2 that is index 2 * 4 + 3 = 11. One pixel that
  // is even slightly transparent makes the total fall short.
  for (int i = 0; i < pw * ph; ++i) opaque += px[i * 4 + 3] == 255;
  EXPECT_EQ(opaque, static_cast<std::size_t>(pw) * ph);
  stbi_image_free(px);
  EXPECT_TRUE(std::filesystem::exists(file));

  // The AI films the whole window.
  Json started = ask1("video_start");
  ASSERT_EQ(started, (Json{{"ok", true},
                           {"result", {{"recording", "Fenêtre"}, {"note", "Appelez video_stop pour terminer la vidéo."}}}}));
  // A second start is refused and leaves the running video alone, as the stop below still returns
  // one file.
  EXPECT_EQ(ask1("video_start")["error"], "Déjà en cours d'enregistrement");
  ASSERT_TRUE(wait_for([&] { return files_in(videos, ".mp4").size() == 2; }, "the window's video file"));
  Json stopped = ask1("video_stop");
  ASSERT_EQ(stopped["ok"], true) << stopped.dump();
  // The files come as a list, and the window's video is the single item; the person's earlier one
  // is not in it.
  ASSERT_EQ(stopped["result"]["file"].size(), 1u);
  const std::filesystem::path whole = stopped["result"]["file"][0].get<std::string>();
  EXPECT_TRUE(whole.filename().string().ends_with("_video-Fenêtre.mp4")) << whole;
  // H.264 in its usual pixel format needs even sides, so an odd size loses one pixel: 801 / 2 * 2
  // is 800.
  EXPECT_EQ(probe(whole), fmt::format("h264,{},{}", w.r.w / 2 * 2, w.r.h / 2 * 2));
  // The stop above ended the recording, so a second one finds nothing to end and says so.
  EXPECT_EQ(ask1("video_stop")["error"], "Aucune vidéo en cours pour cette cible");
  EXPECT_EQ(stop_app(), 0);
}

}  // namespace
}  // namespace calv::testing
