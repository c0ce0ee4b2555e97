/*
 * Chooses which RustDesk to run and can start it without a connection. find_rustdesk returns a
 * program with its leading words, and launch_rustdesk_plain turns these into an argument list and
 * leaves the child running.
 */
#include "launch/rustdesk_launch.hpp"

#include <mutex>

#include <fmt/format.h>

#include "base/path_search.hpp"
#include "base/spawn.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

constexpr std::string_view kPackagedProgram = "/usr/share/rustdesk/rustdesk";
constexpr std::string_view kFlatpakId = "com.rustdesk.RustDesk";

// The flatpak program when it reports RustDesk installed; asked once per run.
std::optional<std::string> rustdesk_flatpak_installed() {
  // The answer is kept, so flatpak runs at most once, and a Flatpak installed later goes unnoticed
  // until a restart.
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
    // flatpak info exits with 0 only for an installed application, so the exit status is enough
    // and its output is discarded.
    if (status && status->success()) found = flatpak;
  });
  return found;
}

}  // namespace

std::optional<RustDeskProgram> find_rustdesk(std::string_view configured) {
  std::string_view given = trim_white(configured);
  // No existence check is made and no other place is tried, so a wrong path surfaces as a launch
  // error.
  if (!given.empty()) return RustDeskProgram{std::string(given), {}};
  if (auto p = find_in_path("rustdesk")) return RustDeskProgram{*p, {}};
  if (is_regular_file(std::string(kPackagedProgram))) return RustDeskProgram{std::string(kPackagedProgram), {}};
  // Tried last because the first call waits for a child process.
  if (auto flatpak = rustdesk_flatpak_installed())
    return RustDeskProgram{*flatpak, {"run", std::string(kFlatpakId)}};
  return std::nullopt;
}

std::optional<std::string> launch_rustdesk_plain(std::string_view configured) {
  std::optional<RustDeskProgram> rd = find_rustdesk(configured);
  if (!rd) return std::string("RustDesk est introuvable");
  SpawnOptions o;
  o.argv.push_back(rd->program);
  // For the Flatpak this gives flatpak, run and the application id; otherwise nothing is added.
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
