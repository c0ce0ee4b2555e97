// Under a private Xvfb: a sample dialog holding every widget kind, photographed in the dark
// and the light theme (PNGs under the build folder), and the real zenity driven by xdotool.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/run_output.hpp"
#include "shell/gui_shell.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/picker.hpp"
#include "ui/ui_elements.hpp"
#include "ui/widgets.hpp"
#include "widgets/private_bus.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;
using namespace calv;
using calv::testing::TestXvfb;

namespace {

// Gives each test its own X server and scratch folder. DISPLAY and the other variables are set for
// the whole process and are not restored here, so tests of this fixture must not run in parallel
// threads.
struct WindowTest : ::testing::Test {
  void SetUp() override {
    xvfb = std::make_unique<TestXvfb>("1600x1000x24");
    // Skipping returns from SetUp with dir still empty, yet gtest calls TearDown all the same;
    // that is why TearDown checks dir before removing anything.
    if (!xvfb->present()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
    ASSERT_FALSE(xvfb->display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The process id keeps concurrent runs apart. Clearing the folder first drops what a killed
    // run with the same id may have left.
    dir = fs::temp_directory_path() / ("calv_widgets_window_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Can be null before TearDown: StopXFirst resets it at the end of the chooser tests.
  std::unique_ptr<TestXvfb> xvfb;
  fs::path dir;
};

// The sample: one dialog with every widget kind, over a ribbon.
class SampleClient : public ShellClient {
 public:
  std::vector<std::shared_ptr<const RgbaImage>> shots;
  // elements is handed to the recorder on each frame; last_elements keeps the copy taken at frame
  // 55, in the light theme.
  std::vector<UiElement> elements, last_elements;
  int frames = 0;
  bool on = true, off = false;
  std::uint8_t mode = 1;
  std::string host = "serveur.exemple.fr";
  SecretString password{"Tr0ub4dor&3x"};
  std::vector<UiElement> dark_elements;
  // The shell owns the client, so the test cannot read it after the run. This callback runs in the
  // destructor body, while the members are still alive to be copied out.
  std::function<void(const SampleClient&)> on_destroy;
  ~SampleClient() override {
    if (on_destroy) on_destroy(*this);
  }

  // A timeline counted in frames: dark theme from frame 1, first shot asked at 25, light theme
  // from 30, second shot asked at 55, close once both have arrived.
  void update(ShellFrame& f) override {
    ++frames;
    const bool dark = frames < 30;
    // Applied before draw(), so a frame is never painted half in one theme and half in the other.
    // At frame 30 dark is already false.
    if (frames == 1 || frames == 30) apply_theme(nullptr, dark);
    ui_elements_frame_start(elements);
    draw();
    ui_elements_frame_end(elements);
    // Collected before a new request is sent below, so a picture is picked up in a later update
    // than the one that asked for it.
    for (const auto& s : f.screenshots()) shots.push_back(s);
    // The element list is copied in the very frame that asks for the picture, so its rectangles
    // can be matched with the pixels. The frames left after each theme change let the layout
    // settle.
    if (frames == 25 || frames == 55) {
      (frames == 25 ? dark_elements : last_elements) = elements;
      f.send(vc::Screenshot{});
    }
    // The limit of 300 frames ends a run whose shots never come; the test then fails on the shot
    // count instead of hanging.
    if (shots.size() >= 2 || frames > 300) f.send(vc::Close{});
    // Nobody touches the window, so without this the shell could go idle and the frame count would
    // stop.
    f.request_repaint();
  }
  std::array<float, 4> clear_color() const override {
    Rgba c = palette().bg;
    return {c.r / 255.f, c.g / 255.f, c.b / 255.f, 1.f};
  }
  bool persist_gui_memory() const override { return false; }

 private:
  // Must run between the start and end calls of the element recorder, which is how the widgets
  // reach the list the test searches.
  void draw() {
    const Palette p = palette();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // This window fills the display, so it must stay behind the dialog even when it takes focus.
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus);
    const std::string g = glyph_text(glyph::folder_open);
    ribbon_group("Nouveau", [&] {
      ribbon_button(glyph_text(glyph::monitor), "Session", true);
      ribbon_button(g, "Dossier", true);
      ribbon_button(glyph_text(glyph::key), "Identifiant", false);
    });
    ribbon_group("Diagnostic", [&] { ribbon_button(glyph_text(glyph::globe), "Tester", true); });
    ImGui::End();

    const std::string gear = glyph_text(0xE270);
    DialogRequest rq{"settings", gear, p.accent, 760, "Paramètres",
                     "Les modifications sont appliquées et enregistrées immédiatement", true};
    dialog_frame(rq, [&] {
      section_caption("Boutons");
      primary_button("Enregistrer");
      ImGui::SameLine();
      secondary_button("Annuler");
      ImGui::SameLine();
      destructive_button("Supprimer");
      ImGui::SameLine();
      primary_button("Inactif", false);
      filled_action_button(glyph_text(glyph::terminal_window), "Se connecter", p.ok);
      ImGui::SameLine();
      outlined_action_button(glyph_text(glyph::link), "Copier le lien");
      ImGui::SameLine();
      strip_button(g, "Ouvrir");
      ImGui::SameLine();
      strip_button(g, "");
      ImGui::SameLine();
      icon_button(glyph_text(glyph::headset), p.text, 30);
      ImGui::SameLine();
      icon_tile(glyph_text(glyph::key), p.warn);
      ImGui::SameLine();
      pill_label("Nouveau");
      ImGui::SameLine();
      status_dot(p.ok, 5);
      settings_section("Sessions", [&] {
        // The widgets edit the client's own fields, so their values carry over from frame to
        // frame.
        setting_row("Mode sombre", "Suivre le thème sombre", [&] { ui_switch(&on); });
        setting_row("Barre des sessions", "", [&] {
          segmented_choice(mode, session_bar_mode_options());
        });
        setting_row("Dossier des journaux", "Où les journaux sont écrits", [&] {
          path_field(true);
          text_field(host, "Chemin");
        });
        setting_row("Mot de passe", "", [&] {
          ui_switch(&off);
          secret_field(password, "Mot de passe");
        });
      });
      password_strength_label(password.view());
      icon_note(glyph_text(glyph::network), p.accent, "Une note avec son icône, qui se replie au besoin.");
      // The text has 59 characters, well past the 30 allowed, so the shortened form is what gets
      // drawn.
      note_label(truncate_with_ellipsis("Un texte beaucoup trop long pour tenir dans la place prévue", 30));
    });
  }
};

}  // namespace

TEST_F(WindowTest, SampleDialogInDarkAndLightThemes) {
  std::vector<std::shared_ptr<const RgbaImage>> shots;
  std::vector<UiElement> elements;
  ShellOptions o;
  o.title = "Calvanesse";
  o.inner_size = Vec2{1200, 860};
  o.min_inner_size = Vec2{600, 400};
  o.persist_state = false;
  o.state_dir = dir;
  std::vector<UiElement> dark_elements;
  // run_shell returns once the client has closed the window, so the lambdas can safely capture
  // this test's locals by reference.
  auto r = run_shell("Calvanesse-widgets", o, [&](ShellCreateContext&) {
    install_fonts(ImGui::GetCurrentContext(), 1.0f);
    auto c = std::make_unique<SampleClient>();
    c->on_destroy = [&](const SampleClient& sc) {
      shots = sc.shots;
      dark_elements = sc.dark_elements;
      elements = sc.last_elements;
    };
    return c;
  });
  ASSERT_TRUE(r) << r.error();
  // Fatal, because the loop below indexes both shots.
  ASSERT_EQ(shots.size(), 2u);
  const char* names[] = {"widgets_dialog_dark.png", "widgets_dialog_light.png"};
  const Rgba accents[] = {dark_palette().accent, light_palette().accent};
  const std::vector<UiElement>* lists[] = {&dark_elements, &elements};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    auto png = fs::path(CALV_BUILD_DIR) / names[i];
    // Saved before the pixel checks, so a failed run still leaves its picture to look at.
    auto saved = save_png(*shots[i], png.string());
    ASSERT_TRUE(saved) << saved.error();
    // The primary button is painted in the theme's accent where the element list says.
    auto it = std::find_if(lists[i]->begin(), lists[i]->end(),
                           [](const UiElement& e) { return e.label == "Enregistrer"; });
    ASSERT_NE(it, lists[i]->end());
    // Five pixels in from the left edge at mid height, to land on the fill rather than the border.
    // The rectangle is used directly as pixel coordinates, which needs one UI unit to equal one
    // image pixel.
    std::uint32_t px = shots[i]->rgba_at(static_cast<int>(it->rect.left + 5), static_cast<int>(it->rect.center().y));
    // Red sits in the top byte: 0x3366CCFF gives 51, 102 and 204 for red, green and blue. The
    // tolerance of 3 absorbs rounding.
    EXPECT_NEAR(static_cast<int>(px >> 24), accents[i].r, 3) << std::hex << px;
    EXPECT_NEAR(static_cast<int>((px >> 16) & 0xFF), accents[i].g, 3) << std::hex << px;
    EXPECT_NEAR(static_cast<int>((px >> 8) & 0xFF), accents[i].b, 3) << std::hex << px;
    // The switch row recorded itself once, as a switch.
    int switches = 0;
    // Each match adds 1, so 0 means the row was not recorded and 2 that it was recorded twice.
    for (const auto& e : *lists[i]) switches += e.label == "Mode sombre" && e.kind == "interrupteur";
    EXPECT_EQ(switches, 1);
  }
}

namespace {

// Answers the chooser titled `title` as a person would, once it is mapped and has the
// keyboard: each of the xdotool `commands`. GTK's chooser may take the Enter that follows a
// typed path for its completion popup, which it fills when its folder listing arrives: while
// `answer` is not ready some time after, the commands go again (they replace what was typed),
// until the hang limit.
template <typename Future>
bool answer_chooser(const std::string& title, const std::vector<std::string>& commands, Future& answer) {
  using namespace std::chrono_literals;
  const std::string display = std::getenv("DISPLAY");
  // Checked only between rounds, so a round begun just before the end can overrun it by its own
  // waits.
  const auto end = std::chrono::steady_clock::now() + 2 * calv::testing::kHangLimit;
  while (std::chrono::steady_clock::now() < end) {
    // Looked up again on each round, as the window may not have been mapped the last time.
    const std::string id = calv::testing::wait_window_shown(display, title, 10s);
    // Keys are sent only to a chooser that has the keyboard; otherwise they would be lost or land
    // elsewhere.
    if (!id.empty() && calv::testing::wait_keyboard(display, id, 10s))
      for (const std::string& c : commands) calv::testing::xdotool_line(display, c);
    // Also paces the retries. The future must come from std::launch::async: a deferred one never
    // reports ready.
    if (answer.wait_for(10s) == std::future_status::ready) return true;
  }
  return false;
}

// The commands that type `file` into a GTK chooser's location field and accept it.
std::vector<std::string> type_path(const fs::path& file) {
  // Ctrl+L opens the location field and Ctrl+A selects its content, so a second round overwrites
  // the path instead of appending to it.
  return {"key ctrl+l", "key ctrl+a", "type --delay 20 '" + file.string() + "'", "key Return"};
}

// Declared after a chooser's future: when a test ends early, the X server goes first, so the
// dialog dies and the future's destructor does not wait for a person forever.
struct StopXFirst {
  // A reference to the fixture's own pointer. Resetting it twice is harmless, which matters when
  // one test declares two of these.
  std::unique_ptr<TestXvfb>& x;
  ~StopXFirst() { x.reset(); }
};

}  // namespace

TEST_F(WindowTest, RealPortalOnAPrivateBusReturnsTheFileChosen) {
  if (::access("/usr/libexec/xdg-desktop-portal", X_OK) != 0 ||
      ::access("/usr/libexec/xdg-desktop-portal-gtk", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0)
    GTEST_SKIP() << "xdg-desktop-portal, xdg-desktop-portal-gtk or xdotool is not installed";
  // The GTK backend serves GNOME desktops; the portal and its backend are started by the bus.
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no dconf service to start
  // Declared before the future, so the bus outlives the thread that talks over it.
  calv::testing::PrivateBus bus(dir / "dbus", {"/usr/share/dbus-1/services"});
  ASSERT_FALSE(bus.address().empty());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  const fs::path file = dir / "sauvegarde.calvanesse";
  // The file must exist before the chooser opens, since an open dialog accepts only existing
  // files.
  std::ofstream(file) << "{}";
  PickerFolders folders{dir.string(), dir.string(), dir.string()};
  PickerRequest rq = build_picker_request({10}, "", folders);
  // Runs on its own thread because the call blocks until the dialog is answered, and this thread
  // is the one answering. The request is copied into the lambda.
  auto chosen = std::async(std::launch::async, [rq] { return run_portal(rq); });
  StopXFirst stop_x{xvfb};
  ASSERT_TRUE(answer_chooser("Choisir la sauvegarde Calvanesse", type_path(file), chosen)) << "the portal never answered";
  auto r = chosen.get();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(r) << "the portal did not answer";
  EXPECT_EQ(r->path, file.string());
}

TEST_F(WindowTest, RealZenityReturnsTheFileChosenThroughXdotool) {
  if (::access("/usr/bin/zenity", X_OK) != 0 || ::access("/usr/bin/xdotool", X_OK) != 0)
    GTEST_SKIP() << "zenity or xdotool is not installed";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const fs::path file = dir / "export.json";
  std::ofstream(file) << "{}";
  PickerFolders folders{dir.string(), dir.string(), dir.string()};
  PickerRequest rq = build_picker_request({3}, "", folders);
  auto chosen = std::async(std::launch::async, [rq] { return run_zenity(rq); });
  StopXFirst stop_x{xvfb};
  ASSERT_TRUE(answer_chooser("Choisir le fichier à importer", type_path(file), chosen)) << "zenity never answered";
  PickResult r = chosen.get();
  EXPECT_EQ(r.path, file.string());

  // Save as: the suggested name and folder come prefilled; Enter accepts them.
  const fs::path target = dir / "nouvel-export.json";
  // The target does not exist yet, so a single Enter is enough, with no overwrite question.
  PickerRequest save = build_picker_request({4}, target.string(), folders);
  auto saved = std::async(std::launch::async, [save] { return run_zenity(save); });
  // Locals die in reverse order: this stops the server before saved is destroyed, and the earlier
  // stop_x then finds the pointer already null.
  StopXFirst stop_x_save{xvfb};
  ASSERT_TRUE(answer_chooser("Enregistrer l.export sous", {"key Return"}, saved)) << "zenity never answered";
  EXPECT_EQ(saved.get().path, target.string());
}

// No X server listens on the display set here, so zenity exits without showing a dialog. A missing
// path alone could also mean that the person cancelled; unavailable tells the two apart.
TEST_F(WindowTest, ZenityWithoutADisplayIsAChooserThatCouldNotOpen) {
  if (::access("/usr/bin/zenity", X_OK) != 0) GTEST_SKIP() << "zenity is not installed";
  ::setenv("DISPLAY", ":99999", 1);
  PickResult r = run_zenity(build_picker_request({3}, "", PickerFolders{}));
  EXPECT_FALSE(r.path);
  EXPECT_TRUE(r.unavailable);
}
