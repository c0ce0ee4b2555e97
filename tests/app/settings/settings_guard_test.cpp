// The guard on settings the AI changes, as a table: each case changes the settings from their
// defaults (or from a given start) and says what the guard puts back and with which labels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/settings/settings_guard.hpp"

namespace calv {
namespace {

// Checks the guard that undoes weakening changes to settings, and its counterpart for switch
// requests that wait in a list. In the first test each table row builds a starting Settings,
// copies it, alters the copy and hands both to the guard, which repairs the altered copy in place
// and returns the labels of what it refused. The second test gives one list of requests first to
// the function that names the weakening ones, then to the one that removes them. Labels are
// compared as exact text and in order, so renaming or reordering them in the guard breaks these
// tests.
struct GuardCase {
  const char* what;
  std::function<void(Settings&)> start;  // from the defaults
  std::function<void(Settings&)> change;
  // Empty means the whole change must survive. Otherwise the row may hold only weakening changes,
  // because the loop then expects every field back at its start value.
  std::vector<std::string_view> refused;
};

TEST(SettingsGuard, PutsBackWhatWeakensAndKeepsWhatStrengthens) {
  auto none = [](Settings&) {};
  // Direction depends on the field, and zero can be special. For the clipboard delay, 10 to 5 is
  // accepted and 10 to 20 refused, yet 10 to 0 is refused too and 0 to 30 accepted, so 0 ranks as
  // weaker than a long delay.
  const std::vector<GuardCase> cases = {
      {"clipboard 10 -> 0", none, [](Settings& s) { s.clipboard_clear_seconds = 0; }, {"Effacement du presse-papiers"}},
      {"clipboard 10 -> 5", none, [](Settings& s) { s.clipboard_clear_seconds = 5; }, {}},
      {"clipboard 0 -> 30", [](Settings& s) { s.clipboard_clear_seconds = 0; },
       [](Settings& s) { s.clipboard_clear_seconds = 30; }, {}},
      {"clipboard 10 -> 20", none, [](Settings& s) { s.clipboard_clear_seconds = 20; }, {"Effacement du presse-papiers"}},
      {"lock 5 -> 10", none, [](Settings& s) { s.auto_lock_minutes = 10; }, {"Délai de verrouillage"}},
      {"lock 5 -> 1", none, [](Settings& s) { s.auto_lock_minutes = 1; }, {}},
      {"record 2 -> 1", [](Settings& s) { s.record_mode = 2; }, [](Settings& s) { s.record_mode = 1; },
       {"Enregistrement des sessions"}},
      {"record 1 -> 3", [](Settings& s) { s.record_mode = 1; }, [](Settings& s) { s.record_mode = 3; }, {}},
      {"two at once, in table order",
       none,
       [](Settings& s) {
         // Assigned in the opposite order to the expected labels, which shows that the result
         // follows the guard's own order and not the order of the changes.
         s.files_max_mb = 100;
         s.lock_on_sleep = false;
       },
       {"Verrouillage à la sortie de veille", "Place des enregistrements"}},
      {"every switch of the table weakened",
       [](Settings& s) {
         // These four start at their strict values so that the change below really flips them; a
         // field that already held the weak value would yield no label.
         s.auto_lock_on_idle = true;
         s.log_syslog = true;
         s.term_log = true;
         s.copy_password_on_open = false;
       },
       [](Settings& s) {
         // Turning on is the weakening direction for these two and for copy_password_on_open; for
         // the other switches here it is turning off.
         s.ai_allow_passwords = s.ai_allow_sensitive = true;
         s.ai_confirm_clients = s.activity_log = s.record_sensitive = s.log_syslog = false;
         s.auto_lock_on_idle = s.lock_on_sleep = s.rdp_cert_warning = s.term_log = false;
         s.copy_password_on_open = true;
       },
       {"IA : voir et copier les mots de passe", "IA : accès aux entrées sensibles",
        "IA : accord pour chaque programme", "Journal d'activité", "Enregistrement des entrées sensibles",
        "Copie dans le journal du système", "Verrouillage automatique", "Verrouillage à la sortie de veille",
        "Vérification du certificat des serveurs", "Journal des sessions terminal",
        "Copie du mot de passe à l'ouverture"}},
      {"the same switches made stricter",
       none,
       [](Settings& s) {
         s.auto_lock_on_idle = s.log_syslog = s.term_log = true;
         s.copy_password_on_open = false;
       },
       {}},
      {"numbers: longer reveal, shorter retention",
       none,
       [](Settings& s) {
         // The directions differ: a longer reveal is weaker, while fewer days of retention are
         // weaker.
         s.view_password_seconds = 6;
         s.log_keep_days = 89;
         s.files_keep_days = 29;
       },
       {"Durée d'affichage d'un mot de passe", "Conservation du journal", "Conservation des enregistrements"}},
      {"numbers: shorter reveal, longer retention",
       none,
       [](Settings& s) {
         s.view_password_seconds = 1;
         s.log_keep_days = 3650;
         s.files_keep_days = 365;
         // Raising the storage limit passes, whereas lowering it to 100 is refused in the
         // two-at-once row.
         s.files_max_mb = 100000;
       },
       {}},
      // The programs that receive passwords and the places traces go.
      {"programs and folders",
       none,
       [](Settings& s) {
         s.ssh_client = "/tmp/faux-ssh";
         s.rustdesk_path = "/tmp/rd";
         s.vnc_viewer = "/tmp/vnc";
         s.term_log_dir = "/tmp/journaux";
         s.default_credential_id = 7;
       },
       {"Client SSH", "Programme RustDesk", "Visionneuse VNC", "Dossier des journaux", "Identifiants par défaut"}},
      {"drives on, fewer pictures", none,
       [](Settings& s) {
         s.rdp_drives = true;
         // A longer interval means fewer pictures, so 31 is refused here while 5 is accepted in
         // the next row.
         s.record_interval_s = 31;
       },
       {"Lecteurs locaux", "Intervalle des images"}},
      {"drives off, more pictures",
       [](Settings& s) { s.rdp_drives = true; },
       [](Settings& s) {
         s.rdp_drives = false;
         s.record_interval_s = 5;
       },
       {}},
      {"theme and size are not guarded", none,
       [](Settings& s) {
         s.dark = false;
         s.ui_scale = 1.5f;
         s.monitor = true;
       },
       {}},
  };
  for (const GuardCase& c : cases) {
    Settings before;
    c.start(before);
    Settings now = before;
    c.change(now);
    // Copied before the guard runs, since the guard writes into `now`; afterwards the requested
    // values could no longer be compared.
    Settings expected = now;
    const std::vector<std::string_view> refused = refuse_weakening_settings(now, before);
    EXPECT_EQ(refused, c.refused) << c.what;
    if (c.refused.empty()) {
      EXPECT_EQ(now, expected) << c.what << ": what strengthens stays";
    } else {
      // Everything refused is back; an accepted change in the same frame would stay.
      EXPECT_EQ(now, before) << c.what;
    }
  }
}

TEST(SettingsGuard, WeakeningSwitchRequestsAreDroppedAndTheOthersKeepTheirOrder) {
  // Both directions of a switch may sit in one list, and each request is judged by its own value:
  // ai_confirm_clients true stays while ai_confirm_clients false goes.
  std::vector<SecurityToggle> toggles = {
      {"ai_allow_passwords", false}, {"ai_allow_passwords", true},  {"ai_allow_sensitive", true},
      {"ai_confirm_clients", true},  {"ai_confirm_clients", false}, {"activity_log", false},
      {"activity_log", true},        {"record_sensitive", false},   {"ai_allow_sensitive", false},
  };
  // Must come before the drop, which removes the very requests these labels are drawn from.
  const std::vector<std::string_view> labels = weakening_toggle_labels(toggles);
  EXPECT_EQ(labels, (std::vector<std::string_view>{"IA : voir et copier les mots de passe",
                                                   "IA : accès aux entrées sensibles",
                                                   "IA : accord pour chaque programme", "Journal d'activité",
                                                   "Enregistrement des entrées sensibles"}));
  drop_weakening_toggles(toggles);
  // Of nine requests, the five that weaken are gone and the four left stand in their original
  // order.
  EXPECT_EQ(toggles, (std::vector<SecurityToggle>{{"ai_allow_passwords", false},
                                                  {"ai_confirm_clients", true},
                                                  {"activity_log", true},
                                                  {"ai_allow_sensitive", false}}));
  // The journal names two of them more fully than the refusal does.
  EXPECT_EQ(security_toggle_journal_label("ai_allow_sensitive"), "IA : accès aux entrées sensibles et critiques");
  EXPECT_EQ(security_toggle_journal_label("record_sensitive"), "Enregistrement forcé des entrées sensibles");
  EXPECT_EQ(security_toggle_journal_label("activity_log"), "Journal d'activité");
  Settings s;
  // The address itself is compared: the result must point into the Settings passed in, so that
  // writing through it changes that object.
  EXPECT_EQ(security_toggle_field(s, "ai_allow_passwords"), &s.ai_allow_passwords);
  // A name that is not a request switch gives null, even though Settings has a field of that name,
  // so callers have to check before writing.
  EXPECT_EQ(security_toggle_field(s, "log_syslog"), nullptr) << "written in place, not a request";
}

}  // namespace
}  // namespace calv
