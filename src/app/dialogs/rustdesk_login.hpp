// The RustDesk login notice ("rustdesk_login"): a RustDesk session failed because the public
// RustDesk server wants this computer signed in to a RustDesk account. It explains how, and
// offers to start RustDesk or to try the connection again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/ui_elements.hpp"

namespace calv {

// Present while the notice is open: the session concerned and its name (the subtitle).
struct RustdeskLogin {
  std::uint64_t session = 0;
  std::string text;
};

struct RustdeskLoginAnswer {
  // 0 "Ouvrir RustDesk", 1 "Réessayer", 2 "Fermer".
  std::optional<std::size_t> choice;
  bool closed = false;  // Escape or the close button
};

RustdeskLoginAnswer show_rustdesk_login_dialog(const RustdeskLogin& notice, std::vector<UiElement>& elements);

}  // namespace calv
