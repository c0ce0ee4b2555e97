// The "type_text" dialog: a text pasted by the person, then typed into a session key by key,
// for screens the clipboard does not reach (a console, a login screen).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct TypeTextState {
  SecretString text;  // may be a password taken from the clipboard
  std::uint64_t session = 0;
  bool open = false;
  bool focus = false;  // the field takes the keyboard at its next drawing

  void wipe_secrets() noexcept { text.wipe(); }
};

// What the footer and the frame reported this frame.
struct TypeTextAnswer {
  bool type = false;    // "Taper dans la session"
  bool cancel = false;  // "Annuler", Escape or the close button
};

// The dialog's frame and body; `session_name` is the subtitle.
TypeTextAnswer show_type_text_dialog(TypeTextState& state, std::string_view session_name,
                                     std::vector<UiElement>& elements);

}  // namespace calv
