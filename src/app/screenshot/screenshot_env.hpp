// Readings of the screenshot mode's environment variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/entry.hpp"

namespace calv {

// The variable's value; none when unset or not valid UTF-8.
std::optional<std::string> shot_env(const char* name);
// Seconds to hold the window: a decimal number with an optional leading "+".
std::optional<double> parse_shot_hold(const std::optional<std::string>& text);
// Frame of the capture: a decimal unsigned 32-bit number with an optional leading "+".
std::optional<std::uint32_t> parse_shot_frames(const std::optional<std::string>& text);
std::uint8_t shot_settings_page(const std::optional<std::string>& page);
EntryKind shot_quick_kind(const std::optional<std::string>& kind);

}  // namespace calv
