// Readings of the screenshot mode's environment variables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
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

// Where the demonstration RDP session connects (ZV_SHOT_URL): the host before the first ":",
// the port after it as a decimal unsigned 16-bit number with an optional leading "+"; 3389
// when there is no ":", nothing after it, or no such number.
struct ShotTarget {
  std::string host;
  std::uint16_t port = 3389;
};
ShotTarget parse_shot_target(std::string_view text);

// The password the demonstration RDP session hands to FreeRDP: ZV_SHOT_PASSWORD, or the
// demonstration default when it is unset or not valid UTF-8.
inline constexpr std::string_view kDefaultShotPassword = "Exemple-123";
SecretString shot_password();

}  // namespace calv
