#include "shell/shell_state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/os_error.hpp"

namespace calv {

namespace {

constexpr std::string_view kHeader = "# calvanesse shell state 1\n";
constexpr std::string_view kGuiMarker = "[imgui]\n";

}  // namespace

std::optional<std::filesystem::path> shell_state_dir(const std::string& app_name) {
  std::string name;
  for (char c : app_name) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / name;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share" / name;
  return std::nullopt;
}

ShellState parse_shell_state(std::string_view text) {
  ShellState st;
  if (!text.starts_with(kHeader)) return st;
  text.remove_prefix(kHeader.size());
  while (!text.empty()) {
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
  out += kGuiMarker;
  out += state.gui_memory;
  return out;
}

ShellState load_shell_state(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return parse_shell_state(ss.str());
}

Result<void> save_shell_state(const std::filesystem::path& file, const ShellState& state) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::string text = format_shell_state(state);
  std::string tmp = file.string() + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("{} : {}", tmp, os_error_text(errno)));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(fmt::format("{} : {}", tmp, os_error_text(err)));
    }
    done += static_cast<std::size_t>(n);
  }
  bool ok = ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(fmt::format("{} : {}", tmp, os_error_text(err)));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(fmt::format("{} : {}", file.string(), os_error_text(err)));
  }
  return {};
}

}  // namespace calv
