// The security switches of the settings and the labels of those left in their weak position.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace calv {

// A switch as the settings report it: its key ("ai_confirm_clients", "ai_allow_passwords",
// "ai_allow_sensitive", "record_sensitive", "activity_log") and its value.
using SecuritySwitch = std::pair<std::string_view, bool>;

// The labels of the switches that stand in their weak position (the two "ai_allow_" ones
// on, the others off), in the order given; unknown keys give nothing.
std::vector<std::string_view> security_setting_labels(std::span<const SecuritySwitch> switches);

}  // namespace calv
