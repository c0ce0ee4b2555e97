// Finding the RustDesk program and starting it on its own, without a connection and without
// embedding its window (the RustDesk login notice's "Ouvrir RustDesk").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

// The program to run and the words that always come first (the Flatpak's "run" and its id).
struct RustDeskProgram {
  std::string program;
  std::vector<std::string> leading;
  friend bool operator==(const RustDeskProgram&, const RustDeskProgram&) = default;
};

// The first executable regular file named `name` in the folders of `path` (PATH's form:
// folders separated by ':'; an empty folder is the current one).
std::optional<std::string> find_in_path(std::string_view name, std::string_view path);
// The same in the process's own PATH.
std::optional<std::string> find_in_path(std::string_view name);

// The configured path (trimmed, taken as it is) when not empty; else `rustdesk` in PATH; else
// the program of the Debian package; else the Flatpak when it is installed.
std::optional<RustDeskProgram> find_rustdesk(std::string_view configured);

// Starts RustDesk with its leading words only, standard streams discarded, not awaited.
// Nothing on success; "RustDesk est introuvable" or "Lancement de RustDesk impossible : {}".
std::optional<std::string> launch_rustdesk_plain(std::string_view configured);

}  // namespace calv
