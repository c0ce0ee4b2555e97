// Outside programs the settings show before any session needs them: the browser of the
// Chromium family web pages embed, and ffmpeg for videos.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace calv {

// The browsers of the Chromium family, in the order they are looked for.
std::span<const std::string_view> chromium_browser_names();
// The first of them found in PATH (`path` in PATH's form), with its full path.
std::optional<std::string> find_chromium_browser(std::string_view path);

// Whether "ffmpeg -version" runs and succeeds; asked once per run, the first caller waits.
bool ffmpeg_available();

}  // namespace calv
