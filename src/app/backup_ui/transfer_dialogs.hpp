// The bodies of the three transfer dialogs. They edit their state in place and only report
// which button was pressed: the App applies that right after drawing them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/backup_ui/transfer_state.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct TransferDialogAnswer {
  bool browse = false;  // "Parcourir…"
  bool run = false;     // "Exporter", "Importer" or "Restaurer"
  bool close = false;   // "Fermer", the close button or Escape
};

// "export_all": the target path, the choice encrypted or plain, the two password fields with
// their strength meter and note (or the warning of a plain file), the result line, and
// "Exporter" / "Fermer".
TransferDialogAnswer show_export_all_dialog(ExportAllState& st, bool& encrypt, std::vector<UiElement>& elements);

// "import_all": the file row (hidden for fetched bytes), the password row once it is asked
// for, the choice add or replace with its warning, the result line, and "Importer" (or
// "Restaurer") / "Fermer".
TransferDialogAnswer show_import_all_dialog(ImportAllState& st, std::vector<UiElement>& elements);

// "transfer": the JSON file of the entries, in export or import mode.
TransferDialogAnswer show_transfer_dialog(bool import_mode, std::string& path, bool& include_passwords,
                                          const std::optional<ResultLine>& result, std::vector<UiElement>& elements);

}  // namespace calv
