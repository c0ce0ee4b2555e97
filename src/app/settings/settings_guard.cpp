/*
 * Compares settings with an earlier copy and undoes the changes that weaken security, and does the
 * same for queued switch requests by dropping them. Plain settings are checked mostly through
 * tables that pair a field with its weakening direction and a label; the rules that fit no table
 * are written out in refuse_weakening_settings. Requests name their switch by a text key, looked
 * up in a table of their own. The labels are string literals, so the returned views stay valid
 * after the settings and requests are gone.
 */
#include "app/settings/settings_guard.hpp"

#include <algorithm>
#include <array>

namespace calv {

namespace {

// A switch that weakens when it goes from `strict` to the other value.
struct SwitchRule {
  bool Settings::*field;
  // With `strict` true, turning the switch off is refused; with false, turning it on is.
  bool strict;
  std::string_view label;
};

// A number that weakens when it grows (`up`) or shrinks.
struct NumberRule {
  std::uint32_t Settings::*field;
  // True for a delay, where 5 to 30 weakens; false for an amount kept, where 30 to 5 does.
  bool up;
  std::string_view label;
};

// Programs that receive passwords and the places secrets or traces go: any change by the AI
// could send them elsewhere.
struct TextRule {
  std::string Settings::*field;
  std::string_view label;
};

// The five switches of kToggles are listed here as well, so a direct change of the field is caught
// like a request. `strict` here must stay the opposite of `weak_value` there.
constexpr std::array<SwitchRule, 11> kSwitches{{
    {&Settings::ai_allow_passwords, false, "IA : voir et copier les mots de passe"},
    {&Settings::ai_allow_sensitive, false, "IA : accès aux entrées sensibles"},
    {&Settings::ai_confirm_clients, true, "IA : accord pour chaque programme"},
    {&Settings::activity_log, true, "Journal d'activité"},
    {&Settings::record_sensitive, true, "Enregistrement des entrées sensibles"},
    {&Settings::log_syslog, true, "Copie dans le journal du système"},
    {&Settings::auto_lock_on_idle, true, "Verrouillage automatique"},
    {&Settings::lock_on_sleep, true, "Verrouillage à la sortie de veille"},
    {&Settings::rdp_cert_warning, true, "Vérification du certificat des serveurs"},
    {&Settings::term_log, true, "Journal des sessions terminal"},
    {&Settings::copy_password_on_open, false, "Copie du mot de passe à l'ouverture"},
}};

// The position matters: refuse_weakening_settings takes the first two by index, then the clipboard
// rule, then the rest, and this sets the order of the labels.
constexpr std::array<NumberRule, 5> kNumbers{{
    {&Settings::auto_lock_minutes, true, "Délai de verrouillage"},
    {&Settings::view_password_seconds, true, "Durée d'affichage d'un mot de passe"},
    {&Settings::log_keep_days, false, "Conservation du journal"},
    {&Settings::files_keep_days, false, "Conservation des enregistrements"},
    {&Settings::files_max_mb, false, "Place des enregistrements"},
}};

constexpr std::array<TextRule, 4> kTexts{{
    {&Settings::ssh_client, "Client SSH"},
    {&Settings::rustdesk_path, "Programme RustDesk"},
    {&Settings::vnc_viewer, "Visionneuse VNC"},
    {&Settings::term_log_dir, "Dossier des journaux"},
}};

// Two labels per key, because the text of a refusal and that of the activity log can differ, as
// they do for "ai_allow_sensitive".
struct ToggleLabels {
  std::string_view key;
  bool weak_value;  // the value that weakens
  std::string_view refused;
  std::string_view journal;
};
constexpr std::array<ToggleLabels, 5> kToggles{{
    {"ai_allow_passwords", true, "IA : voir et copier les mots de passe", "IA : voir et copier les mots de passe"},
    {"ai_allow_sensitive", true, "IA : accès aux entrées sensibles", "IA : accès aux entrées sensibles et critiques"},
    {"ai_confirm_clients", false, "IA : accord pour chaque programme", "IA : accord pour chaque programme"},
    {"activity_log", false, "Journal d'activité", "Journal d'activité"},
    {"record_sensitive", false, "Enregistrement des entrées sensibles", "Enregistrement forcé des entrées sensibles"},
}};

// Null for an unknown key, which each caller has to test. The pointer leads into the constant
// table and stays valid.
const ToggleLabels* toggle_labels(std::string_view key) {
  for (const ToggleLabels& t : kToggles)
    if (t.key == key) return &t;
  return nullptr;
}

}  // namespace

// Each rule looks at its own field and puts back only that one, so stricter changes made in the
// same frame survive. A second call with the same `before` refuses nothing more.
std::vector<std::string_view> refuse_weakening_settings(Settings& now, const Settings& before) {
  std::vector<std::string_view> refused;
  for (const SwitchRule& r : kSwitches) {
    // Only a move away from the strict value counts. A switch that was already weak may stay so,
    // and turning it strict passes.
    if (before.*r.field == r.strict && now.*r.field != r.strict) {
      now.*r.field = before.*r.field;
      refused.push_back(r.label);
    }
  }
  auto number = [&](const NumberRule& r) {
    const std::uint32_t old = before.*r.field, cur = now.*r.field;
    // An equal number passes in both directions, so an untouched field is never reported.
    if (r.up ? cur > old : cur < old) {
      now.*r.field = old;
      refused.push_back(r.label);
    }
  };
  number(kNumbers[0]);
  number(kNumbers[1]);
  // 0 never clears the clipboard: from a delay, going to 0 or to a longer delay weakens.
  if (before.clipboard_clear_seconds != 0 &&
      (now.clipboard_clear_seconds == 0 || now.clipboard_clear_seconds > before.clipboard_clear_seconds)) {
    // From 30 seconds, both 0 and 60 are put back to 30, while 10 is kept. When the old value is
    // 0, whatever replaces it passes.
    now.clipboard_clear_seconds = before.clipboard_clear_seconds;
    refused.push_back("Effacement du presse-papiers");
  }
  for (std::size_t i = 2; i < kNumbers.size(); ++i) number(kNumbers[i]);
  // The recording modes rise with what is recorded.
  if (now.record_mode < before.record_mode) {
    now.record_mode = before.record_mode;
    refused.push_back("Enregistrement des sessions");
  }
  for (const TextRule& r : kTexts) {
    // Text has no stricter direction to compare, so any difference is undone, including a path
    // that was emptied.
    if (now.*r.field != before.*r.field) {
      now.*r.field = before.*r.field;
      refused.push_back(r.label);
    }
  }
  // As with the texts, neither choosing other credentials nor removing them passes.
  if (now.default_credential_id != before.default_credential_id) {
    now.default_credential_id = before.default_credential_id;
    refused.push_back("Identifiants par défaut");
  }
  // Only switching the drives on is refused; switching them off is kept.
  if (!before.rdp_drives && now.rdp_drives) {
    now.rdp_drives = false;
    refused.push_back("Lecteurs locaux");
  }
  // Fewer pictures of a recorded session.
  if (now.record_interval_s > before.record_interval_s) {
    now.record_interval_s = before.record_interval_s;
    refused.push_back("Intervalle des images");
  }
  return refused;
}

std::optional<std::string_view> weakening_toggle_label(const SecurityToggle& toggle) {
  const ToggleLabels* t = toggle_labels(toggle.key);
  // Judged by the value asked for, not by the present state: {"activity_log", false} is labelled
  // even if the log is already off. An unknown key gives nothing, just like a request that
  // strengthens.
  if (!t || toggle.value != t->weak_value) return std::nullopt;
  return t->refused;
}

// Keeps the order of the requests and repeats a label for a repeated request. It must run before
// drop_weakening_toggles, which removes the very entries that carry these labels.
std::vector<std::string_view> weakening_toggle_labels(const std::vector<SecurityToggle>& toggles) {
  std::vector<std::string_view> out;
  for (const SecurityToggle& t : toggles)
    if (auto l = weakening_toggle_label(t)) out.push_back(*l);
  return out;
}

void drop_weakening_toggles(std::vector<SecurityToggle>& toggles) {
  // The same test as for the labels, so what is dropped is exactly what would be reported; the
  // others keep their order.
  std::erase_if(toggles, [](const SecurityToggle& t) { return weakening_toggle_label(t).has_value(); });
}

std::string_view security_toggle_journal_label(std::string_view key) {
  const ToggleLabels* t = toggle_labels(key);
  // An unknown key gives an empty label.
  return t ? t->journal : std::string_view{};
}

// The keys must match those of kToggles letter for letter. The pointer leads into `s` and lasts
// only as long as that object; callers must test it for null before writing.
bool* security_toggle_field(Settings& s, std::string_view key) {
  if (key == "activity_log") return &s.activity_log;
  if (key == "record_sensitive") return &s.record_sensitive;
  if (key == "ai_confirm_clients") return &s.ai_confirm_clients;
  if (key == "ai_allow_passwords") return &s.ai_allow_passwords;
  if (key == "ai_allow_sensitive") return &s.ai_allow_sensitive;
  return nullptr;
}

}  // namespace calv
