// Finding the RustDesk program and starting it on its own, without a connection and without
// embedding its window (the RustDesk login notice's "Ouvrir RustDesk").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_search.hpp"

namespace calv {

// The program to run and the words that always come first (the Flatpak's "run" and its id).
struct RustDeskProgram {
  std::string program;
  std::vector<std::string> leading;
  friend bool operator==(const RustDeskProgram&, const RustDeskProgram&) = default;
};

// The configured path (trimmed, taken as it is) when not empty; else `rustdesk` in PATH; else
// the program of the Debian package; else the Flatpak when it is installed.
std::optional<RustDeskProgram> find_rustdesk(std::string_view configured);

// Starts RustDesk with its leading words only, standard streams discarded, not awaited.
// Nothing on success; "RustDesk est introuvable" or "Lancement de RustDesk impossible : {}".
std::optional<std::string> launch_rustdesk_plain(std::string_view configured);

}  // namespace calv
