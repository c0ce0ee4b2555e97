// The command line, as a table, and the one-shot jobs of the real executable.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/startup_args.hpp"

namespace calv {
namespace {

// Checks program start at two levels: the argument and display functions called directly, and the
// built executable run as a separate process. The argument table goes through read_startup_args
// and then startup_mode, while the display test changes this process's own environment and clears
// it afterwards. The executable test goes through run(), which hands back exit status, stdout and
// stderr, and it needs the program already built in CALV_BUILD_DIR.
TEST(StartupArgs, ArgumentOrderTable) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    StartupMode mode;
    std::optional<std::string> icon;
    bool ai;
    std::optional<std::string> shot;
  };
  // The argument after --icon or --screenshot is its value whatever it looks like, and still
  // counts as an option: "--screenshot --ai" gives the path "--ai" and sets ai. Without a
  // following argument the option is ignored, and the first of two values wins. Mcp beats Icon,
  // which beats Version, in any order.
  const std::vector<Case> cases = {
      {{"calvanesse"}, StartupMode::Window, {}, false, {}},
      {{"calvanesse", "--version"}, StartupMode::Version, {}, false, {}},
      {{"calvanesse", "--icon", "--version"}, StartupMode::Icon, "--version", false, {}},
      {{"calvanesse", "--version", "--icon"}, StartupMode::Version, {}, false, {}},
      {{"calvanesse", "--icon", "a.png", "--version"}, StartupMode::Icon, "a.png", false, {}},
      {{"calvanesse", "--icon", "a.png", "--icon", "b.png"}, StartupMode::Icon, "a.png", false, {}},
      {{"calvanesse", "--version", "--mcp", "--icon", "x.png"}, StartupMode::Mcp, "x.png", false, {}},
      {{"calvanesse", "--screenshot"}, StartupMode::Window, {}, false, {}},
      {{"calvanesse", "--screenshot", "--ai"}, StartupMode::Window, {}, true, "--ai"},
      {{"calvanesse", "--screenshot", "a.png", "--screenshot", "b.png"}, StartupMode::Window, {}, false, "a.png"},
      {{"calvanesse", "--ai", "--inconnu", "--version=1", "-v"}, StartupMode::Window, {}, true, {}},
      {{"calvanesse", "--AI", "--mcp=1", "--Version"}, StartupMode::Window, {}, false, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    StartupArgs s = read_startup_args(c.args);
    EXPECT_EQ(startup_mode(s), c.mode);
    EXPECT_EQ(s.icon_path, c.icon);
    EXPECT_EQ(s.ai, c.ai);
    EXPECT_EQ(s.screenshot_path, c.shot);
  }
}

TEST(StartupArgs, DisplayChoice) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* keep;
    bool wayland_after;
  };
  // A null unsets the variable and "" sets it empty. With ":0" and "wayland-0", an unset
  // ZV_WAYLAND drops WAYLAND_DISPLAY, while an empty one keeps it.
  for (Case c : {Case{":0", "wayland-0", nullptr, false}, Case{":0", "wayland-0", "", true},
                 Case{nullptr, "wayland-0", nullptr, true}, Case{":0", nullptr, nullptr, false},
                 Case{"", "", nullptr, false}}) {
    auto set = [](const char* n, const char* v) { v ? ::setenv(n, v, 1) : ::unsetenv(n); };
    set("DISPLAY", c.display);
    set("WAYLAND_DISPLAY", c.wayland);
    set("ZV_WAYLAND", c.keep);
    EXPECT_EQ(choose_display(), c.wayland_after);
    EXPECT_EQ(std::getenv("WAYLAND_DISPLAY") != nullptr, c.wayland_after);
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("ZV_WAYLAND");
}

struct ProcRun {
  int status = -1;
  std::string out, err;
};

// Both strings enter the shell command unquoted, so blanks split them into words. env lands among
// the arguments of the env tool and may hold "-u NAME" options followed by assignments.
ProcRun run(const std::string& args, const std::string& env = "") {
  auto dir = std::filesystem::temp_directory_path() / ("calv_startup_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u ZV_ASKPASS_HELPER " + env + " " CALV_BUILD_DIR "/calvanesse " +
                    args + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
  int st = std::system(cmd.c_str());
  ProcRun r;
  // system() returns a wait status, not an exit code; -1 marks a run that did not exit normally.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  auto slurp = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  r.out = slurp(dir / "out");
  r.err = slurp(dir / "err");
  std::filesystem::remove_all(dir);
  return r;
}

TEST(Executable, VersionIconAndNoDisplay) {
  ProcRun v = run("--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "calvanesse 0.12.4\n");

  ProcRun last_icon = run("--version --icon");
  EXPECT_EQ(last_icon.out, "calvanesse 0.12.4\n");

  auto png = std::filesystem::temp_directory_path() / ("calv_icon_" + std::to_string(::getpid()) + ".png");
  ProcRun icon = run("--icon " + png.string() + " --version");
  EXPECT_EQ(icon.status, 0);
  EXPECT_EQ(icon.out, "");
  std::ifstream in(png, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), 24);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(h) + 1, 3), "PNG");
  // A PNG keeps its width at byte 16 and its height at byte 20, high byte first: 00 00 01 00 is
  // 256. The zeroed buffer makes an absent file fail these checks.
  auto be32 = [&](int o) { return (h[o] << 24) | (h[o + 1] << 16) | (h[o + 2] << 8) | h[o + 3]; };
  EXPECT_EQ(be32(16), 256);
  EXPECT_EQ(be32(20), 256);
  std::filesystem::remove(png);

  // A failed icon export is told on stderr only; the exit status stays 0.
  ProcRun failed = run("--icon /nonexistent-folder/x.png");
  EXPECT_EQ(failed.status, 0);
  EXPECT_TRUE(failed.err.starts_with("icône : ")) << failed.err;

  ProcRun mcp = run("--mcp --version");
  EXPECT_EQ(mcp.status, 0);
  EXPECT_EQ(mcp.out, "");

  auto cfg = std::filesystem::temp_directory_path() / ("calv_nodisp_" + std::to_string(::getpid()));
  // No arguments means window mode, which fails here because run() removes both display variables.
  // The temporary configuration folder keeps the user's own out of the run.
  ProcRun nodisplay = run("", "-u APPDATA XDG_CONFIG_HOME=" + cfg.string());
  EXPECT_EQ(nodisplay.status, 1);
  EXPECT_TRUE(nodisplay.err.starts_with("Error: ")) << nodisplay.err;
  EXPECT_EQ(nodisplay.err.back(), '\n');
  std::filesystem::remove_all(cfg);
}

}  // namespace
}  // namespace calv
