/*
 * Works out where pictures or videos go from the environment, one line of a configuration file and
 * what exists on disk. The home folder is settled first, because the default configuration path,
 * the "$HOME" in the file's value and the fallbacks all build on it. Nothing is cached, so a later
 * call sees changed settings.
 */
#include "session/record/media_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace calv {

namespace {

std::string home_folder() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    if (const char* v = std::getenv(name)) return v;
  }
  if (const char* t = std::getenv("TMPDIR")) return t;
  return "/tmp";
}

bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

// Every "$HOME" of `value` becomes `home`.
std::string expand_home(std::string value, const std::string& home) {
  static constexpr std::string_view kHome = "$HOME";
  // The search resumes after the inserted text, so a home path that itself contains "$HOME" is not
  // expanded again and the loop ends.
  for (std::size_t at = value.find(kHome); at != std::string::npos; at = value.find(kHome, at + home.size()))
    value.replace(at, kHome.size(), home);
  return value;
}

}  // namespace

std::filesystem::path user_media_dir(std::string_view key, std::initializer_list<std::string_view> fallbacks) {
  const std::string home = home_folder();
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path config = xdg ? std::filesystem::path(xdg) : std::filesystem::path(home) / ".config";
  std::optional<std::filesystem::path> media;
  if (std::ifstream in(config / "user-dirs.dirs"); in) {
    const std::string prefix = std::string(key) + "=";
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with(prefix)) continue;
      // With the home /home/u, the value "$HOME/Videos" loses its quotes here and becomes
      // /home/u/Videos.
      std::string value = line.substr(prefix.size());
      const std::size_t first = value.find_first_not_of('"');
      value = first == std::string::npos ? std::string() : value.substr(first);
      while (!value.empty() && value.back() == '"') value.pop_back();
      value = expand_home(std::move(value), home);
      if (!value.empty() && is_folder(value)) media = value;
      // The first line with the key decides: if its folder does not exist, later lines are not
      // tried and the fallbacks take over.
      break;
    }
  }
  if (!media) {
    for (std::string_view name : fallbacks) {
      media = std::filesystem::path(home) / name;
      if (is_folder(*media)) break;
    }
  }
  if (!media) media = std::filesystem::path(home);
  return *media / "Calvanesse";
}

}  // namespace calv
