/*
 * Finds a browser by trying a fixed list of names against a search path, and tests ffmpeg by
 * running it. The browser search is repeated at each call, while the ffmpeg answer is kept for the
 * run.
 */
#include "launch/program_probes.hpp"

#include <mutex>

#include "base/spawn.hpp"
#include "launch/rustdesk_launch.hpp"

namespace calv {

namespace {

constexpr std::string_view kBrowsers[] = {"chromium",       "chromium-browser",      "google-chrome",
                                          "google-chrome-stable", "microsoft-edge", "microsoft-edge-stable",
                                          "brave-browser",  "brave",                 "vivaldi-stable"};

}  // namespace

std::span<const std::string_view> chromium_browser_names() { return kBrowsers; }

std::optional<std::string> find_chromium_browser(std::string_view path) {
  // Table order decides, not PATH order: chromium wins over brave even when brave's directory
  // comes first.
  for (std::string_view name : kBrowsers)
    if (auto found = find_in_path(name, path)) return found;
  return std::nullopt;
}

bool ffmpeg_available() {
  static std::once_flag once;
  static bool available = false;
  // Concurrent callers block until the child has ended, so the read below needs no lock.
  std::call_once(once, [] {
    SpawnOptions o;
    o.argv = {"ffmpeg", "-version"};
    o.in = Stdio::null();
    o.out = Stdio::null();
    o.err = Stdio::null();
    auto child = spawn(o);
    // A failed start also counts as the one attempt, so the answer stays false until the
    // application restarts.
    if (!child) return;
    auto status = child->wait();
    available = status && status->success();
  });
  return available;
}

}  // namespace calv
