// The cards of the selected entry on the dashboard: the header (icon, name, favourite star,
// kind and folder path, the reachability badge), the action buttons, and four section cards
// in two rows: "Connexion" and "Identifiants", then "Historique" and "Notes". A selected
// folder gets the same header, its own buttons and a wrapping grid of its children.
// Nothing here changes the data: every control appends an action.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "app/document/entry_lookup.hpp"
#include "app/sessions/sessions_state.hpp"
#include "model/credentials.hpp"
#include "model/data.hpp"

namespace calv {

// What the cards read besides the entry.
struct CardContext {
  const Data& data;
  const EntryLookup& entries;
  const std::map<std::uint64_t, Reachability>& reachability;
  bool password_revealed = false;
};

// The display label of a kind ("Dossier", "Bureau à distance (RDP)", ...).

// Where the entry's credentials come from, as its card says it, with the credential entry to
// link to when there is one. Entries are looked up through `index`, built from `data`.
struct CredentialSourceText {
  std::string text;
  std::optional<std::uint64_t> linked;
};
CredentialSourceText credential_source_label(const Data& data, const EntryIndex& index, const Entry& entry);

// The rows of the "Connexion" card: (label, value, monospace).
struct CardRow {
  std::string label;
  std::string value;
  bool mono = false;
};
std::vector<CardRow> connection_rows(const Entry& entry, const Settings& settings);
// The badge text and its colour role of a reachability state.
std::string reachability_text(const Reachability& r);

// The dashboard's card of a non-folder entry and of a folder.
void show_entry_card(const CardContext& ctx, const Entry& entry, std::vector<Action>& actions);
void show_folder_page(const CardContext& ctx, const Entry& folder, std::vector<Action>& actions);

// The card frame of the dashboard: fill card, 1-point border, radius 10, margin 16; the body
// is as wide as `width` (ImGui units).
void card_frame(const char* id, float width, const std::function<void()>& body);

}  // namespace calv
