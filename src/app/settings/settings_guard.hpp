// The guard on settings the AI changes: in a frame the AI drives it may make the program
// stricter, never weaker. Every weakening change of a plain setting is put back from a copy
// taken before the cards were drawn, and every security switch request that weakens is
// dropped; the labels of what was refused tell the person and the AI why.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/settings/settings_state.hpp"
#include "model/settings.hpp"

namespace calv {

// Writes the old value back into every field of `now` whose change from `before` weakens
// security and returns their labels, in the order of the rules.
std::vector<std::string_view> refuse_weakening_settings(Settings& now, const Settings& before);

// The label of a switch request that weakens security, else nothing.
std::optional<std::string_view> weakening_toggle_label(const SecurityToggle& toggle);
std::vector<std::string_view> weakening_toggle_labels(const std::vector<SecurityToggle>& toggles);
void drop_weakening_toggles(std::vector<SecurityToggle>& toggles);

// The label the activity log gives a switch when it is applied ("Journal d'activité", ...).
std::string_view security_toggle_journal_label(std::string_view key);

// Points a request at the switch it names; null for a key that is none of the five.
bool* security_toggle_field(Settings& settings, std::string_view key);

}  // namespace calv
