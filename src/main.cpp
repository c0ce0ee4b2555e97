// Process entry: askpass helper, MCP server, the one-shot jobs (--icon, --version) or the
// window around the App.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/screenshot/screenshot_env.hpp"
#include "app/startup_args.hpp"
#include "askpass/askpass_helper.hpp"
#include "base/process_end.hpp"
#include "base/signals.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_server.hpp"
#include "model/helpers.hpp"
#include "theme/fonts.hpp"
#include "theme/logo.hpp"
#include "shell/gui_shell.hpp"

int main(int argc, char** argv) {
  calv::ignore_sigpipe();
  std::vector<std::string> args(argv, argv + argc);
  // Started by ssh or sftp as their askpass program: relay the prompt and end.
  if (auto status = calv::askpass_helper_main(argc, argv)) return *status;

  calv::StartupArgs start = calv::read_startup_args(args);
  // The MCP server: JSON-RPC on standard input and output, no window; its tool calls go to
  // the window's control channel. It ends with status 0 when its input ends.
  if (start.mcp) {
    std::optional<calv::ControlClient> window;
    calv::run_mcp_server(STDIN_FILENO, STDOUT_FILENO, [&](const std::string& name, const calv::AiJson& arguments) {
      return calv::mcp_call_tool(window, name, arguments);
    });
    return 0;
  }

  // No core dumps, no tracing: the process holds the data file's key and passwords.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  bool wayland = calv::choose_display();

  if (start.icon_path) {
    if (auto written = calv::write_logo_png(*start.icon_path, 256); !written) {
      std::fputs(fmt::format("icône : {}\n", written.error()).c_str(), stderr);
    }
    return 0;
  }
  if (start.version) {
    std::puts("calvanesse 0.12.4");
    return 0;
  }

  calv::ShellOptions options;
  options.title = "Calvanesse";
  options.inner_size = {1440, 880};
  options.min_inner_size = {980, 600};
  options.icon = calv::app_logo_image(64);
  if (wayland) options.app_id = "calvanesse";
  // Frame times for measuring the window from outside (the benchmarks under bench/).
  if (const char* log = std::getenv("ZV_FRAME_LOG"); log && *log) options.frame_log = log;
  if (start.screenshot_path) {
    options.persist_state = false;
    options.activate = calv::shot_env("ZV_SHOT_HOLD").has_value();
  }

  // The fonts are looked up (fontconfig programs) and rasterised into their atlas, and the
  // documents folder asked for, while the shell opens the display and its GL context. The
  // shell waits for the atlas just before it creates the GUI context around it: no GUI
  // context exists while the atlas is built, which ImGui's allocator needs.
  auto fonts = std::async(std::launch::async, [] {
    auto set = std::make_shared<calv::FontSet>(calv::collect_fonts());
    return std::make_pair(set, calv::prebuild_fonts(*set, 1.0f));
  });
  auto documents = std::async(std::launch::async, [] { return calv::xdg_user_dir("DOCUMENTS"); });
  std::shared_ptr<calv::FontSet> font_set;
  calv::PrebuiltFonts prebuilt;
  auto take_fonts = [&] {
    if (!font_set) std::tie(font_set, prebuilt) = fonts.get();
  };
  options.font_atlas = [&]() -> ImFontAtlas* {
    take_fonts();
    return prebuilt.atlas.get();
  };

  calv::AppStart app_start{start.screenshot_path, start.ai};
  auto make_app = [&](calv::ShellCreateContext& cc) -> std::unique_ptr<calv::ShellClient> {
    calv::AppEnv env;
    take_fonts();
    env.install_fonts = [set = font_set, &prebuilt](ImGuiContext* ctx, float raster) {
      if (!calv::install_prebuilt_fonts(ctx, prebuilt, raster)) calv::install_font_set(ctx, *set, raster);
    };
    env.documents_dir = [&] { return documents.get(); };
    // The first frames draw while the data file is read.
    env.open_in_background = true;
    return std::make_unique<calv::App>(cc, app_start, env);
  };
  if (auto ran = calv::run_shell("Calvanesse", options, make_app); !ran) {
    std::fputs(fmt::format("Error: {}\n", ran.error()).c_str(), stderr);
    return calv::settle_process_end(1);
  }
  // A vault check-in or a backup still running after the exit's waits must not meet the
  // libraries' clean-up at exit.
  return calv::settle_process_end(0);
}
