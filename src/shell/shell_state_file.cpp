/*
 * Keeps the window's geometry and ImGui's text in one file: a header, an optional window line,
 * then a marker followed by the ImGui text. Formatting and parsing share the two constants below,
 * and loading and saving wrap them with the file access.
 */
#include "shell/shell_state_file.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "base/files.hpp"

namespace calv {

namespace {

constexpr std::string_view kHeader = "# calvanesse shell state 1\n";
constexpr std::string_view kGuiMarker = "[imgui]\n";

}  // namespace

std::optional<std::filesystem::path> shell_state_dir(const std::string& app_name) {
  std::string name;
  for (char c : app_name) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative or empty value is passed over and HOME is tried.
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / name;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / name;
  return std::nullopt;
}

ShellState parse_shell_state(std::string_view text) {
  ShellState st;
  // Text with another first line gives the default state, so changing kHeader discards what
  // earlier runs saved.
  if (!text.starts_with(kHeader)) return st;
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
    // Tested only at the start of a line. The rest is taken as it stands, so a "window" line
    // inside ImGui's text is never read as geometry.
    if (text.starts_with(kGuiMarker)) {
      st.gui_memory = std::string(text.substr(kGuiMarker.size()));
      break;
    }
    auto nl = text.find('\n');
    std::string line(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "window") {
      WindowGeometry g;
      int maximized = 0;
      // "window 10 20 800 600 1" is accepted; a missing number or a zero width leaves the geometry
      // as it was.
      if (in >> g.x >> g.y >> g.width >> g.height >> maximized && g.width > 0 && g.height > 0 &&
          g.width < 100000 && g.height < 100000) {
        g.maximized = maximized != 0;
        st.geometry = g;
      }
    }
  }
  return st;
}

std::string format_shell_state(const ShellState& state) {
  std::string out(kHeader);
  if (state.geometry) {
    const auto& g = *state.geometry;
    out += fmt::format("window {} {} {} {} {}\n", g.x, g.y, g.width, g.height, g.maximized ? 1 : 0);
  }
  // Written even when gui_memory is empty, and last, since the parser takes all that follows it.
  out += kGuiMarker;
  out += state.gui_memory;
  return out;
}

ShellState load_shell_state(const std::filesystem::path& file) {
  // Never waits: a named pipe left under the name reads as an empty memory.
  auto bytes = read_whole_file(file);
  if (!bytes) return {};
  return parse_shell_state(bytes->view());
}

Result<void> save_shell_state(const std::filesystem::path& file, const ShellState& state) {
  std::error_code ec;
  // ec keeps this from throwing; the result returned depends on replace_file alone.
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::string text = format_shell_state(state);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  if (auto r = replace_file(file, tmp, text); !r)
    return fail(fmt::format("{} : {}", file.string(), r.error()));
  return {};
}

}  // namespace calv
