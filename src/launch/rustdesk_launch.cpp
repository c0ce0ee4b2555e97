#include "launch/rustdesk_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/spawn.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

constexpr std::string_view kPackagedProgram = "/usr/share/rustdesk/rustdesk";
constexpr std::string_view kFlatpakId = "com.rustdesk.RustDesk";

bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The flatpak program when it reports RustDesk installed; asked once per run.
std::optional<std::string> rustdesk_flatpak_installed() {
  static std::once_flag once;
  static std::optional<std::string> found;
  std::call_once(once, [] {
    std::optional<std::string> flatpak = find_in_path("flatpak");
    if (!flatpak) return;
    SpawnOptions o;
    o.argv = {*flatpak, "info", std::string(kFlatpakId)};
    o.in = Stdio::null();
    o.out = Stdio::null();
    o.err = Stdio::null();
    auto child = spawn(o);
    if (!child) return;
    auto status = child->wait();
    if (status && status->success()) found = flatpak;
  });
  return found;
}

}  // namespace

std::optional<std::string> find_in_path(std::string_view name, std::string_view path) {
  if (name.empty()) return std::nullopt;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view folder = path.substr(start, end - start);
    std::string candidate = folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
    if (regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_in_path(name, path);
}

std::optional<RustDeskProgram> find_rustdesk(std::string_view configured) {
  std::string_view given = trim_white(configured);
  if (!given.empty()) return RustDeskProgram{std::string(given), {}};
  if (auto p = find_in_path("rustdesk")) return RustDeskProgram{*p, {}};
  if (regular_file(std::string(kPackagedProgram))) return RustDeskProgram{std::string(kPackagedProgram), {}};
  if (auto flatpak = rustdesk_flatpak_installed())
    return RustDeskProgram{*flatpak, {"run", std::string(kFlatpakId)}};
  return std::nullopt;
}

std::optional<std::string> launch_rustdesk_plain(std::string_view configured) {
  std::optional<RustDeskProgram> rd = find_rustdesk(configured);
  if (!rd) return std::string("RustDesk est introuvable");
  SpawnOptions o;
  o.argv.push_back(rd->program);
  o.argv.insert(o.argv.end(), rd->leading.begin(), rd->leading.end());
  o.in = Stdio::null();
  o.out = Stdio::null();
  o.err = Stdio::null();
  auto child = spawn(o);
  if (!child) return fmt::format("Lancement de RustDesk impossible : {}", child.error());
  child->detach();  // the reaper collects it when it ends
  return std::nullopt;
}

}  // namespace calv
