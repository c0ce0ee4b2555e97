// The confirmation "sort_all": before the whole tree is sorted alphabetically, which replaces
// the order chosen by hand. Open while DialogsState::show_sort_all is set.
#pragma once

#include <vector>

#include "ui/dialog_buttons.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct SortAllAnswer {
  Decision decision = Decision::Undecided;  // "Ranger de A à Z" yes, "Annuler" no
  bool closed = false;                      // Escape, close button or a click beside the card
};

SortAllAnswer show_sort_all_dialog(std::vector<UiElement>& elements);

}  // namespace calv
