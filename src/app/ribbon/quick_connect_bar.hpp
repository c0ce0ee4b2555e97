// The quick-connect bar of the ribbon strip: the "Connecter" button and, to its left, a framed
// row with the kind selector and the address field. It only hands the text and the kind over;
// App::quick_connect builds and opens the temporary entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/entry.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// The kinds the selector offers, in menu order.
struct QuickKindOption {
  EntryKind kind;
  std::string_view menu_item;
  std::string_view short_label;  // the closed selector's text
};
std::span<const QuickKindOption> quick_kind_options();

// The closed selector's text and the field's hint for a kind; a kind the menu does not offer
// reads as "Web" with the ordinary hint.
std::string_view quick_kind_short_label(EntryKind kind);
std::string_view quick_connect_hint(EntryKind kind);

// Draws the button and the bar inside the strip's right-to-left row. True when the person
// asked to connect: the button was clicked, or the address field lost the focus in a frame
// in which Enter was pressed.
bool show_quick_connect_strip(std::string& input, EntryKind& kind, std::vector<UiElement>& registry);

}  // namespace calv
