// The AI control channel against the real program in a private Xvfb: a python3 client reads
// the discovery file, asks for the window's state and picture, finds and clicks a real
// dialog's button, types into a local shell session, and moves the AI's pointer, which is
// drawn in the window while the X pointer stays where it was.
#include <gtest/gtest.h>

#include <fstream>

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

struct AiWindow : ProgramWindow {
  std::filesystem::path discovery() const { return PythonControl(dir).discovery(); }
  std::vector<Json> ask(const std::vector<Json>& requests) { return PythonControl(dir).ask(requests); }
  Json ask1(const std::string& cmd, const Json& args = nullptr) { return PythonControl(dir).ask1(cmd, args); }
  std::string pointer() { return x("xdotool getmouselocation"); }
};

TEST_F(AiWindow, APythonClientDrivesTheWindow) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  start_display("ai_window");
  Data d;
  d.entries.push_back(shell_entry(1, "Shell local"));
  d.next_id = 2;
  d.settings.ai_enabled = true;           // control comes on with the window
  d.settings.ai_confirm_clients = false;  // no question for the test's client
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  start_app();
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(discovery()); }, "the discovery file"));
  const Window w = focus_window();
  x("xdotool mousemove 5 5");
  const std::string pointer_before = pointer();

  // The state in pixels of the window.
  Json state = ask1("app_state");
  ASSERT_EQ(state["ok"], true) << state.dump();
  EXPECT_EQ(state["result"]["width"], double(w.r.w));
  EXPECT_EQ(state["result"]["height"], double(w.r.h));
  EXPECT_EQ(state["result"]["pixels_per_point"], 1.0);
  EXPECT_EQ(state["result"]["entries"], 1);

  // The window's own picture, the same pixels the X server shows.
  Json shot = ask1("app_screenshot");
  ASSERT_EQ(shot["ok"], true) << shot.dump().substr(0, 200);
  const Screenshot screen = grab();
  auto png = base64_decode(shot["result"]["png_base64"].get<std::string>());
  ASSERT_TRUE(png.has_value());
  int pw = 0, ph = 0, pn = 0;
  unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png->data()),
                                            static_cast<int>(png->size()), &pw, &ph, &pn, 4);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(pw, w.r.w);
  ASSERT_EQ(ph, w.r.h);
  std::size_t differing = 0, opaque = 0;
  for (int y = 0; y < ph; ++y)
    for (int xx = 0; xx < pw; ++xx) {
      const unsigned char* a = px + (static_cast<std::size_t>(y) * pw + xx) * 4;
      const std::uint8_t* b = screen.at(w.r.x + xx, w.r.y + y);
      differing += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
      opaque += a[3] == 255;
    }
  stbi_image_free(px);
  EXPECT_EQ(opaque, static_cast<std::size_t>(pw) * ph);
  EXPECT_EQ(differing, 0u);

  // A real dialog: its buttons are listed, and a click on one closes it.
  ASSERT_EQ(ask1("click_element", {{"label", "Outils"}})["ok"], true);
  Json help;
  ASSERT_TRUE(wait_until([&] { return (help = ask1("click_element", {{"label", "Pilotage IA"}}))["ok"] == true; }))
      << help.dump();
  Json listed;
  ASSERT_TRUE(wait_until([&] {
    listed = ask1("app_ui_elements", {{"contains", "FERMER PILOTAGE"}});
    return listed["ok"] == true && !listed["result"]["elements"].empty();
  })) << listed.dump();
  const Json close = listed["result"]["elements"][0];
  EXPECT_EQ(close["label"], "Fermer Pilotage par IA");
  EXPECT_EQ(close["kind"], "bouton");
  EXPECT_EQ(close["center_x"], std::round(close["x"].get<double>() + close["w"].get<double>() / 2));
  shoot("ai_window_dialog.png");
  Json closed = ask1("click_element", {{"label", "Fermer Pilotage par IA"}});
  ASSERT_EQ(closed["ok"], true) << closed.dump();
  ASSERT_TRUE(wait_until([&] {
    return ask1("app_ui_elements", {{"contains", "Fermer Pilotage"}})["result"]["elements"].empty();
  }));

  // A local shell opened by a double click on its row; text typed into it by the AI runs.
  ASSERT_EQ(ask1("click_element", {{"label", "Shell local"}, {"double", true}})["ok"], true);
  std::uint64_t session = 0;
  ASSERT_TRUE(wait_until([&] {
    Json s = ask1("app_state");
    if (s["result"]["sessions"].empty()) return false;
    session = s["result"]["sessions"][0]["id"].get<std::uint64_t>();
    return s["result"]["sessions"][0]["state"] == "Active";
  }));
  EXPECT_EQ(ask1("send_text", {{"session_id", session}, {"text", "ls\n"}}), (Json{{"ok", true}, {"result", {{"sent", 3}}}}));
  const auto proof = dir / "fait";
  ASSERT_EQ(ask1("send_text", {{"session_id", session}, {"text", "touch " + proof.string() + "\n"}})["ok"], true);
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(proof); }, "the shell running the AI's line"));

  // The AI's pointer is drawn in the window; the person's pointer does not move.
  ASSERT_EQ(ask1("mouse_move", {{"x", 400}, {"y", 300}}), (Json{{"ok", true}, {"result", {{"moved", true}}}}));
  const Rect around{w.r.x + 398, w.r.y + 298, 30, 36};
  Screenshot with_pointer = shoot_when([&](const Screenshot& s) { return count_near(s, around, Rgb{230, 80, 200}, 8) > 40; },
                                       "the AI's magenta pointer", "ai_window_pointer.png");
  EXPECT_GT(count_near(with_pointer, around, Rgb{230, 80, 200}, 8), 40);
  EXPECT_EQ(pointer(), pointer_before);

  EXPECT_EQ(stop_app(), 0);
  EXPECT_FALSE(std::filesystem::exists(discovery())) << "removed at exit";
}

}  // namespace
}  // namespace calv::testing
