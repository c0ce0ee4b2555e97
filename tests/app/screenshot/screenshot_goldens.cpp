// Every view of the screenshot mode written by the real program under a private Xvfb
// (`calvanesse --screenshot <png>`) and compared with its golden picture in
// tests/fixtures/screenshots/. The comparison works on 8 x 8 blocks of pixels, so that the
// soft edges of text drawn a little differently by another FreeType stay within tolerance
// while a missing word, control or colour does not. The remote desktops come from FreeRDP's
// shadow server on 127.0.0.1; the demonstration terminals run stand-ins for uname, ls and df
// (tests/fixtures/screenshots/bin) so that they print the same text on every machine.
//
// A failing view leaves its picture and a map of the blocks that differ in the build folder
// (screenshots-test/<view>.png, <view>-diff.png). After a deliberate change of the
// interface, look at the new pictures and copy them over the goldens.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <stb_image.h>

#include "app/screenshot/screenshot_env.hpp"
#include "base/spawn.hpp"
#include "support/program_window.hpp"
#include "support/rdp_shadow.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"
#include "support/screenshot.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using calv::testing::RdpShadow;
using calv::testing::Screenshot;
using calv::testing::TestXvfb;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

enum class Peer { None, Rdp };

struct View {
  const char* name;  // the golden is <name>.png
  Env env;
  Peer peer = Peer::None;
  // The picture shows what outside programs print or draw: when it does not match yet, the
  // capture is taken again later (more frames), up to a few times.
  bool waits_for_programs = false;
  // The selected entry's card shows when it was created and changed: now, as the
  // demonstration data is made at start. That place is left out of the comparison.
  bool shows_dates = true;
  // Session full screen makes the window full screen, which needs a window manager.
  bool window_manager = false;
  // The session bar names the target, here the server's port of this run: left out too.
  bool shows_port = false;
};

void PrintTo(const View& v, std::ostream* os) { *os << v.name; }

// The views, each with its demonstration state.
const std::vector<View>& views() {
  static const std::vector<View> all = {
      {"demo", {}},
      {"overview", {{"ZV_SHOT_VIEW", "overview"}}, Peer::None, false, false},
      {"folder", {{"ZV_SHOT_VIEW", "folder"}}},
      {"edit", {{"ZV_SHOT_VIEW", "edit"}}},
      {"light", {{"ZV_SHOT_VIEW", "light"}}},
      {"view", {{"ZV_SHOT_VIEW", "view"}}},
      {"tools", {{"ZV_SHOT_VIEW", "tools"}}},
      {"help", {{"ZV_SHOT_VIEW", "help"}}},
      {"master", {{"ZV_SHOT_VIEW", "master"}}},
      {"assign", {{"ZV_SHOT_VIEW", "assign"}}},
      {"prompt", {{"ZV_SHOT_VIEW", "prompt"}}},
      {"rustdesk_alert", {{"ZV_SHOT_VIEW", "rustdesk_alert"}}},
      {"settings", {{"ZV_SHOT_VIEW", "settings"}}},
      {"settings-interface", {{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "interface"}}},
      {"settings-rdp", {{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "rdp"}}},
      {"settings-terminal", {{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "terminal"}}},
      {"settings-credentials", {{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "credentials"}}},
      {"settings-security", {{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "security"}}},
      {"settings-data", {{"ZV_SHOT_VIEW", "settings"}, {"ZV_SHOT_PAGE", "data"}}},
      {"quick", {{"ZV_SHOT_VIEW", "quick"}, {"ZV_SHOT_KIND", "rdp"}, {"ZV_SHOT_URL", "192.0.2.7"}}},
      {"terminal", {{"ZV_SHOT_VIEW", "terminal"}}, Peer::None, true, false},
      {"split", {{"ZV_SHOT_VIEW", "split"}}, Peer::None, true, false},
      {"immersive", {{"ZV_SHOT_VIEW", "immersive"}}, Peer::None, true, false, true},
      // The demonstration password by default for the mosaic, a chosen one for the tab.
      {"split-rdp", {{"ZV_SHOT_VIEW", "split-rdp"}}, Peer::Rdp, true, false},
      {"rdp", {{"ZV_SHOT_VIEW", "rdp"}, {"ZV_SHOT_PASSWORD", "Autre-Essai-7"}}, Peer::Rdp, true, false, false, true},
  };
  return all;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<Picture> load_png(const fs::path& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!px) return std::nullopt;
  Picture p{w, h, std::vector<std::uint8_t>(px, px + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(px);
  return p;
}

constexpr int kBlock = 8;
// A block differs when the mean of a channel moves by more than this.
constexpr double kBlockTolerance = 10.0;
// At most this many blocks may differ (a blinking cursor, a glyph drawn a little apart).
constexpr int kDifferingBlocksAllowed = 12;

// Where the entry card's creation and change times stand, in pixels of the window.
struct Area {
  int x, y, w, h;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
constexpr Area kEntryDates{512, 584, 160, 48};
// Where the session bar of a tab shows the target.
constexpr Area kSessionTarget{488, 160, 104, 32};

struct Comparison {
  int differing = 0;
  Screenshot map;  // the actual picture, its differing blocks in red
};

Comparison compare(const Picture& actual, const Picture& golden, const std::vector<Area>& skip) {
  Comparison c;
  c.map.width = actual.width;
  c.map.height = actual.height;
  c.map.rgba = actual.rgba;
  for (int by = 0; by < actual.height; by += kBlock)
    for (int bx = 0; bx < actual.width; bx += kBlock) {
      if (std::any_of(skip.begin(), skip.end(),
                      [&](const Area& a) { return a.holds(bx, by) && a.holds(bx + kBlock - 1, by + kBlock - 1); }))
        continue;
      double sum[3] = {0, 0, 0};
      int count = 0;
      for (int y = by; y < std::min(by + kBlock, actual.height); ++y)
        for (int x = bx; x < std::min(bx + kBlock, actual.width); ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * actual.width + x) * 4;
          for (int ch = 0; ch < 3; ++ch) sum[ch] += int(actual.rgba[i + ch]) - int(golden.rgba[i + ch]);
          ++count;
        }
      bool differs = false;
      for (double s : sum) differs = differs || std::abs(s / count) > kBlockTolerance;
      if (!differs) continue;
      ++c.differing;
      for (int y = by; y < std::min(by + kBlock, actual.height); ++y)
        for (int x = bx; x < std::min(bx + kBlock, actual.width); ++x) {
          std::uint8_t* p = c.map.rgba.data() + (static_cast<std::size_t>(y) * actual.width + x) * 4;
          p[0] = 255;
          p[1] = p[1] / 3;
          p[2] = p[2] / 3;
        }
    }
  return c;
}

// The program in screenshot mode, each run on a display of its own.
class ShotProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!calv::testing::have_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name());
    std::replace(name.begin(), name.end(), '/', '_');
    dir = fs::temp_directory_path() / ("calv_golden_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    out = fs::path(CALV_BUILD_DIR) / "screenshots-test";
    fs::create_directories(out);
  }
  void TearDown() override {
    server.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Runs the program in screenshot mode on a display of its own; its exit status, or -1
  // when it did not end in time (it is then killed).
  // `errors`: where its standard error goes (ours when empty).
  int shoot(const fs::path& png, const Env& env, std::optional<std::uint32_t> frames, const fs::path& errors = {},
            bool window_manager = false) {
    TestXvfb xvfb;
    if (!xvfb.started()) return -1;
    calv::Child wm;
    if (window_manager) {
      calv::SpawnOptions w;
      w.argv = {"openbox", "--sm-disable"};
      w.in = calv::Stdio::null();
      w.out = calv::Stdio::null();
      w.err = calv::Stdio::null();
      w.new_session = true;
      w.env = {{"DISPLAY", xvfb.display()}};
      auto started = calv::spawn(w);
      if (!started) return -1;
      wm = std::move(*started);
      if (!calv::testing::wait_until([&] {
            return calv::testing::run_capture("DISPLAY=" + xvfb.display() + " xprop -root _NET_SUPPORTING_WM_CHECK 2>&1")
                       .find("window id") != std::string::npos;
          }))
        return -1;
    }
    calv::SpawnOptions o;
    o.argv = {CALV_BUILD_DIR "/calvanesse", "--screenshot", png.string()};
    o.in = calv::Stdio::null();
    calv::UniqueFd err;
    if (!errors.empty()) {
      err = calv::UniqueFd(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      o.err = calv::Stdio::from_fd(err.get());
    }
    o.new_session = true;
    const char* path = std::getenv("PATH");
    o.env = {{"DISPLAY", xvfb.display()},
             {"HOME", dir.string()},
             {"XDG_CONFIG_HOME", (dir / "config").string()},
             {"XDG_DATA_HOME", (dir / "data").string()},
             {"PATH", std::string(CALV_FIXTURES "/screenshots/bin:") + (path ? path : "/usr/bin:/bin")},
             {"PS1", "$ "},  // the shells' prompt, root's or not
             {"WAYLAND_DISPLAY", std::nullopt},
             {"ZV_WAYLAND", std::nullopt},
             {"APPDATA", std::nullopt}};
    for (const char* k : {"ZV_SHOT_VIEW", "ZV_SHOT_KIND", "ZV_SHOT_URL", "ZV_SHOT_PAGE", "ZV_SHOT_HOLD",
                          "ZV_SHOT_FRAMES", "ZV_SHOT_PASSWORD"})
      o.env.emplace_back(k, std::nullopt);
    for (const auto& [k, v] : env) o.env.emplace_back(k, v);
    if (frames) o.env.emplace_back("ZV_SHOT_FRAMES", std::to_string(*frames));
    auto child = calv::spawn(o);
    if (!child) return -1;
    std::optional<calv::ExitStatus> status;
    const bool ended = calv::testing::wait_until(
        [&] {
          auto s = child->try_wait();
          if (s && s->has_value()) status = **s;
          return status.has_value();
        },
        3 * calv::testing::kHangLimit);
    if (wm.pid() > 0) {
      wm.kill(SIGTERM, true);
      (void)wm.wait();
    }
    if (!ended) {
      child->kill(SIGKILL, true);
      (void)child->wait();
      return -1;
    }
    return status->exited() ? status->code : -1;
  }

  fs::path dir, out;
  std::string server_dir;
  std::unique_ptr<RdpShadow> server;
};

class ScreenshotGolden : public ShotProgram, public ::testing::WithParamInterface<View> {};

// With a hold the window stays that many seconds and the program ends without a picture.
TEST_F(ShotProgram, HoldShowsTheWindowThenEndsWithoutAPicture) {
  const fs::path png = dir / "tenu.png";
  EXPECT_EQ(shoot(png, {{"ZV_SHOT_VIEW", "help"}, {"ZV_SHOT_HOLD", "1.5"}}, 3u), 0);
  EXPECT_FALSE(fs::exists(png));
  // A hold that is not a number is ignored: the picture is taken.
  EXPECT_EQ(shoot(png, {{"ZV_SHOT_HOLD", "abc"}}, 3u), 0);
  EXPECT_TRUE(fs::exists(png));
}

// A picture that cannot be written: the reason on standard error, and a normal end.
TEST_F(ShotProgram, UnwritablePathIsReportedAndTheProgramEnds) {
  std::ofstream(dir / "fichier") << "x";
  const fs::path png = dir / "fichier" / "vue.png";  // below a file: no folder can be made
  EXPECT_EQ(shoot(png, {}, 3u, dir / "erreurs.txt"), 0);
  std::ifstream in(dir / "erreurs.txt");
  const std::string err((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(err.find("screenshot: "), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(png));
}

TEST_P(ScreenshotGolden, MatchesItsGolden) {
  const View& view = GetParam();
  if (view.window_manager && !calv::testing::have_program("openbox")) GTEST_SKIP() << "openbox is not installed";
  Env env = view.env;
  if (view.peer == Peer::Rdp) {
    if (!calv::testing::have_tool("xfreerdp")) GTEST_SKIP() << "xfreerdp is not installed";
    auto password = std::find_if(env.begin(), env.end(), [](const auto& kv) { return kv.first == "ZV_SHOT_PASSWORD"; });
    const std::string pw = password != env.end() ? password->second : std::string(calv::kDefaultShotPassword);
    fs::create_directories(dir / "rdp");
    server = std::make_unique<RdpShadow>((dir / "rdp").string(), "1024x768x24", "#30a050", "exemple", pw);
    if (server->missing()) GTEST_SKIP() << server->missing() << " is not installed";
    ASSERT_TRUE(server->ready()) << "freerdp-shadow-cli did not start";
    env.emplace_back("ZV_SHOT_URL", "127.0.0.1:" + std::to_string(server->port()));
  }

  const fs::path golden_path = fs::path(CALV_FIXTURES) / "screenshots" / (std::string(view.name) + ".png");
  const fs::path actual_path = out / (std::string(view.name) + ".png");
  const fs::path diff_path = out / (std::string(view.name) + "-diff.png");
  fs::remove(actual_path);
  fs::remove(diff_path);
  std::optional<Picture> golden = load_png(golden_path);

  // The plain views are taken once at the default frame; those that show outside programs
  // again later while their output may still be on its way.
  std::vector<std::optional<std::uint32_t>> frames{std::nullopt};
  if (view.waits_for_programs) frames = {300u, 1200u, 4800u};
  std::optional<Comparison> last;
  for (const auto& f : frames) {
    const fs::path png = dir / "sous-dossier" / "vue.png";  // the folder does not exist yet
    fs::remove_all(png.parent_path());
    ASSERT_EQ(shoot(png, env, f, {}, view.window_manager), 0) << view.name << ": the program did not end normally";
    std::optional<Picture> actual = load_png(png);
    ASSERT_TRUE(actual) << view.name << ": no PNG written at " << png;
    EXPECT_EQ(actual->width, view.window_manager ? 1920 : 1440);  // full screen, or the window's size
    EXPECT_EQ(actual->height, view.window_manager ? 1080 : 880);
    fs::copy_file(png, actual_path, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(golden) << "no golden " << golden_path << "; this run's picture is " << actual_path;
    ASSERT_EQ(actual->width, golden->width);
    ASSERT_EQ(actual->height, golden->height);
    std::vector<Area> skip;
    if (view.shows_dates) skip.push_back(kEntryDates);
    if (view.shows_port) skip.push_back(kSessionTarget);
    last = compare(*actual, *golden, skip);
    if (last->differing <= kDifferingBlocksAllowed) break;
  }
  if (last->differing > kDifferingBlocksAllowed) {
    calv::testing::write_png(last->map, diff_path.string());
    ADD_FAILURE() << view.name << ": " << last->differing << " blocks of " << kBlock << "x" << kBlock
                  << " differ from the golden (at most " << kDifferingBlocksAllowed << " may); see " << actual_path
                  << " and " << diff_path;
  }
}

INSTANTIATE_TEST_SUITE_P(Views, ScreenshotGolden, ::testing::ValuesIn(views()),
                         [](const ::testing::TestParamInfo<View>& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
