// The programs whose saved connections can be imported, in the order the "Importer" menu lists
// them. The label names the source in the interface and keys the path last used for it in the
// saved interface state (UiState.import_paths); a file chooser started for an import carries the
// source's place in this list.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace calv {

struct ImportMenuRow {
  std::string_view label;
  std::string_view note;  // what the menu says is read
};

inline constexpr std::array<ImportMenuRow, 7> kImportSources = {{
    {"BeyondTrust", "Export CSV des Jump Items"},
    {"mRemoteNG", "Fichier confCons.xml"},
    {"MobaXterm", "Sessions exportées (.mxtsessions) ou MobaXterm.ini"},
    {"PuTTY", "Dossier ~/.putty/sessions"},
    {"Remmina", "Profils de connexion (.remmina)"},
    {"OpenSSH", "Hôtes du fichier ~/.ssh/config"},
    {"Fichiers .rdp", "Connexions Bureau à distance Microsoft"},
}};

}  // namespace calv
