// The "delete" confirmation: before an entry and its whole subtree are deleted. Open while
// NavState::pending_delete names an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/data.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct DeleteAnswer {
  Decision decision = Decision::Undecided;  // "Supprimer" yes, "Annuler" no
  bool closed = false;
};

DeleteAnswer show_delete_dialog(std::string_view name, std::size_t descendants, std::vector<UiElement>& elements);

// What deleting an entry with its subtree did.
struct DeleteOutcome {
  bool refused = false;       // an AI deletion touching a sensitive entry: nothing deleted
  std::size_t removed = 0;    // the entry included
  std::vector<std::uint64_t> ids;
};
// Removes the entry and every descendant and clears the credential references to them; an AI
// deletion (without Settings.ai_allow_sensitive) that touches an entry of effective
// sensitivity above 0 is refused whole. Nothing happens for an unknown id.
DeleteOutcome delete_subtree(Data& data, std::uint64_t id, bool ai_frame);

}  // namespace calv
