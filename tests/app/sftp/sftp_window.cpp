// Under a private Xvfb, in a real window: an SSH-like pane whose right part holds the file
// panel over a real sftp client (local sftp-server). xdotool double-clicks a file row, the
// file arrives in the downloads folder, and the window is photographed (sftp_panel.png under
// the build folder). The left part stands in for the terminal with a few lines of text.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/sftp/sftp_panel.hpp"
#include "base/run_output.hpp"
#include "base/signals.hpp"
#include "session/sftp/sftp_util.hpp"
#include "shell/gui_shell.hpp"
#include "shell/rgba_image.hpp"
#include "support/xvfb.hpp"
#include "theme/fonts.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/ui_paint.hpp"

namespace fs = std::filesystem;
using namespace calv;

namespace {

constexpr const char* kTitle = "Calvanesse-sftp-panel";

class PanelClient : public ShellClient {
 public:
  SftpSession* session = nullptr;
  fs::path downloads;
  std::vector<UiElement> elements;
  std::shared_ptr<const RgbaImage> shot;
  std::mutex mu;
  std::optional<Vec2> row_centre;  // the file row, once listed
  std::function<void(const PanelClient&)> on_destroy;
  ~PanelClient() override {
    if (on_destroy) on_destroy(*this);
  }
  int frames = 0, shot_asked_at = 0;
  bool saved = false;

  void update(ShellFrame& f) override {
    ++frames;
    if (frames == 1) apply_theme(nullptr, true);
    session->poll();
    ui_elements_frame_start(elements);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("pane", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const Rect pane{0, 0, size.x, size.y};
    auto panel = sftp_panel_rect(pane, pt(1));
    ImDrawList* d = ImGui::GetWindowDrawList();
    d->AddRectFilled(ImVec2(0, 0), ImVec2(panel ? panel->left : size.x, size.y), IM_COL32(12, 12, 16, 255));
    const SizedFont mono = sized_font(FontFamily::Monospace, 14);
    const char* lines[] = {"calvtest@serveur:~$ ls", "doc.txt  Archive", "calvtest@serveur:~$ "};
    for (int i = 0; i < 3; ++i) paint_text(d, ImVec2(12, 12 + 20.0f * i), lines[i], mono, IM_COL32(220, 220, 220, 255));
    std::vector<Action> actions;
    if (panel) sftp_panel(*panel, 1, *session, elements, actions, SftpPanelEnv{[this] { return downloads.string(); }});
    ImGui::End();
    ui_elements_frame_end(elements);
    for (const UiElement& e : elements)
      if (e.label == "doc.txt" && e.kind == "fichier") {
        std::lock_guard lock(mu);
        row_centre = e.rect.center();
      }
    for (const auto& s : f.screenshots()) {
      shot = s;
      saved = save_png(*s, (fs::path(CALV_BUILD_DIR) / "sftp_panel.png").string()).has_value();
    }
    const bool done = session->status && session->status->starts_with("« doc.txt »");
    if (done && !shot_asked_at) {
      shot_asked_at = frames;
      f.send(vc::Screenshot{});
    }
    if (shot || frames > 6000) f.send(vc::Close{});
    f.request_repaint_after(std::chrono::milliseconds(16));
  }
  std::array<float, 4> clear_color() const override { return {0, 0, 0, 1}; }
  bool persist_gui_memory() const override { return false; }
};

void run_xdotool(std::vector<std::string> argv) {
  SpawnOptions so;
  so.argv = std::move(argv);
  RunOptions ro;
  ro.timeout = calv::testing::kHangLimit;
  (void)run_output(so, ro);
}

}  // namespace

TEST(SftpWindow, DoubleClickOnAFileRowDownloadsIt) {
  ignore_sigpipe();
  if (::access("/usr/bin/xdotool", X_OK) != 0 || ::access(test::kSftpServer, X_OK) != 0)
    GTEST_SKIP() << "needs xdotool and the OpenSSH sftp-server";
  calv::testing::TestXvfb xvfb("1400x900x24");
  if (!xvfb.present()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");

  test::TempDir tmp;
  const fs::path remote = tmp.path / "remote", downloads = tmp.path / "Téléchargements";
  fs::create_directories(remote / "Archive");
  fs::create_directories(downloads);
  test::write_file(remote / "doc.txt", "remote text");
  test::write_file(remote / "rapport annuel 2025 — version finale relue.pdf", std::string(1536 * 1024, 'p'));
  auto started = test::start_local_sftp();
  ASSERT_TRUE(started) << started.error();
  SftpSession session = std::move(*started);
  session.cd(remote.string());

  std::atomic<bool> stop{false};
  std::atomic<PanelClient*> client = nullptr;
  std::thread clicker([&] {
    // Once the row is listed and the window mapped, double-click the row as a person would
    // (the two clicks as quick as a person's; the shell tells them apart by their times).
    std::optional<Vec2> at;
    calv::testing::wait_until([&] {
      if (PanelClient* c = client.load()) {
        std::lock_guard lock(c->mu);
        at = c->row_centre;
      }
      return stop || at;
    });
    if (!at) return;
    SpawnOptions find;
    find.argv = {"xdotool", "search", "--sync", "--onlyvisible", "--name", kTitle};
    RunOptions wait;
    wait.timeout = calv::testing::kHangLimit;
    auto found = run_output(find, wait);
    if (!found || found->out.empty()) return;
    const std::string id = found->out.substr(0, found->out.find('\n'));
    // The shell times a double click's presses as it reads them, not as they happened: on a
    // loaded machine a slow frame between the reads can set them too far apart, and a person
    // double-clicks again.
    do {
      run_xdotool({"xdotool", "mousemove", "--window", id, std::to_string(static_cast<int>(at->x)),
                   std::to_string(static_cast<int>(at->y)), "click", "--repeat", "2", "--delay", "80", "1"});
    } while (!calv::testing::wait_until([&] { return stop.load(); }, std::chrono::seconds(20)));
  });

  ShellOptions o;
  o.title = kTitle;
  o.inner_size = Vec2{1200, 760};
  o.min_inner_size = Vec2{600, 400};
  o.persist_state = false;
  o.state_dir = tmp.path;
  bool saved = false;
  auto r = run_shell(kTitle, o, [&](ShellCreateContext&) {
    install_fonts(ImGui::GetCurrentContext(), 1.0f);
    auto c = std::make_unique<PanelClient>();
    c->session = &session;
    c->downloads = downloads;
    client = c.get();
    c->on_destroy = [&saved](const PanelClient& pc) { saved = pc.saved; };
    return c;
  });
  stop = true;
  clicker.join();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::read_file(downloads / "doc.txt"), "remote text");
  EXPECT_EQ(session.status, "« doc.txt » téléchargé dans " + downloads.string());
  EXPECT_TRUE(saved);
}
