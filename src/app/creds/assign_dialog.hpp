// The credential-assignment dialog ("assign"): one credential entry, chosen or typed in,
// given to the checked sessions, to a folder (its content inherits it) or to every session
// without credentials of its own (the default credential); or the binding taken away again.
// The dialog edits its own state; the App applies what its footer reported in the same frame
// (apply_assignment), then logs, saves and shows the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/action.hpp"
#include "base/clock.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct AssignMessage {
  std::string text;
  bool error = false;
};

struct AssignDialog {
  std::optional<std::uint64_t> credential;  // the chosen credential entry
  AssignScope scope = AssignScope::Checked;
  std::uint64_t folder = 0;  // with AssignScope::Folder
  // The form of a new credential.
  std::string name;
  std::string username;
  std::string domain;
  SecretString password;
  std::string search;  // filter of the session list
  std::optional<AssignMessage> message;
  std::set<std::uint64_t> checked;
  bool use_existing = false;  // "Identifiant existant" rather than "Nouvel identifiant"
  bool reveal = false;        // the new password is shown in clear

  // Zeroes the typed password and masks the field again; the rest of the form stays.
  void wipe_secrets() noexcept {
    password.wipe();
    reveal = false;
  }
};

// One credential entry offered in the choice, in the order of the data set.
struct CredentialChoice {
  std::string name;
  std::uint64_t id = 0;
  std::string detail;  // "DOMAINE\utilisateur", or the user name alone
};
std::vector<CredentialChoice> credential_choices(const Data& data);
// "{name}  ·  {detail}", as the choice shows it.
std::string credential_choice_text(const CredentialChoice& c);

// One session of the list: an entry of a kind that connects with credentials.
struct AssignRow {
  std::string name;
  std::string path;    // its folder path (entry_path_label)
  std::string source;  // where its credentials come from (credential_source_label)
  std::uint64_t id = 0;
  EntryKind kind = EntryKind::Ssh;
};
// Rdp, Ssh, Vnc, Telnet, Web, PowerShell and Command entries, sorted by the lower-cased path,
// then the lower-cased name (stable).
std::vector<AssignRow> assign_rows(const Data& data);
// True when the lower-cased query is empty or lies in the lower-cased name or path.
bool search_filter_matches(std::string_view query, const AssignRow& row);
// Ids of the rows the query matches, in row order.
std::vector<std::uint64_t> credential_assign_rows(const std::vector<AssignRow>& rows, std::string_view query);

// The dialog as it opens: the checked sessions and the target follow the selected entry,
// unless a target is preset (the settings open it on the default credential).
AssignDialog assign_dialog_opening(const Data& data, std::optional<std::uint64_t> selected,
                                   const std::optional<std::pair<AssignScope, std::uint64_t>>& preset);

// What the body shows besides the dialog's state, rebuilt each frame.
struct AssignView {
  std::vector<CredentialChoice> choices;
  std::vector<AssignRow> rows;
  std::vector<std::pair<std::uint64_t, std::string>> folders;  // folder_choices
  bool ai_mask = false;  // the AI drives the frame and may not see passwords
};

// What the footer and the frame reported this frame.
struct AssignAnswer {
  bool apply = false;   // "Appliquer"
  bool remove = false;  // "Retirer les identifiants"
  bool close = false;   // "Fermer", the close button or Escape
};

// Draws the dialog, editing its state in place.
AssignAnswer show_assign_credentials_dialog(AssignDialog& dialog, const AssignView& view,
                                            std::vector<UiElement>& elements);

enum class AssignResult : std::uint8_t {
  Refused,      // a check failed: the message says which; nothing changed
  RefusedToAi,  // the AI asked for a sensitive credential to be bound; nothing changed
  Done,         // the data changed: the message says how
};
// Applies "Appliquer" (`remove` false) or "Retirer les identifiants" to the data: the
// refusals, the credential made from the form when asked, then the binding. The outcome goes
// into the dialog's message; the caller logs a success, shows it and saves. With `ai_frame`,
// unless the settings let the AI reach sensitive entries, no change may leave an entry
// drawing its credentials from a sensitive credential entry it did not get from the person:
// the AI would choose where that password is sent.
AssignResult apply_assignment(Data& data, AssignDialog& dialog, bool remove, bool ai_frame, const Clock& clock);

}  // namespace calv
