/*
 * Filters switches through a fixed table that pairs each key with its label and its weak value;
 * the returned views point at string literals, so they outlive the call.
 */
#include "app/security/security_labels.hpp"

#include <array>

namespace calv {

namespace {

struct SwitchInfo {
  std::string_view key;
  std::string_view label;
  bool weak_when_on;
};

constexpr std::array<SwitchInfo, 5> kSwitches{{
    {"ai_confirm_clients", "IA : accord pour chaque programme", false},
    {"ai_allow_passwords", "IA : voir et copier les mots de passe", true},
    {"ai_allow_sensitive", "IA : accès aux entrées sensibles", true},
    {"record_sensitive", "Enregistrement des entrées sensibles", false},
    {"activity_log", "Journal d'activité", false},
}};

}  // namespace

std::vector<std::string_view> security_setting_labels(std::span<const SecuritySwitch> switches) {
  std::vector<std::string_view> out;
  for (const auto& [key, on] : switches) {
    for (const SwitchInfo& s : kSwitches) {
      // For example "activity_log" with false equals its weak value and adds "Journal d'activité",
      // while true adds nothing.
      if (s.key == key && on == s.weak_when_on) out.push_back(s.label);
    }
  }
  return out;
}

}  // namespace calv
