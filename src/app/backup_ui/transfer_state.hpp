// The state of the dialogs that move the data set between computers: the whole-set export
// ("export_all") and import ("import_all"), and the JSON transfer window of the entries
// ("transfer"). What they hold that is secret goes when the data locks.
#pragma once

#include <optional>
#include <string>

#include "base/secret.hpp"
#include "ui/picker.hpp"

namespace calv {

// A result line under a form: its text, drawn as an error or as a success.
struct ResultLine {
  std::string text;
  bool error = false;
  friend bool operator==(const ResultLine&, const ResultLine&) = default;
};

struct ExportAllState {
  SecretString password;
  SecretString confirmation;
  std::string path;
  std::optional<ResultLine> message;

  void wipe_secrets() noexcept {
    password.wipe();
    confirmation.wipe();
  }
};

struct ImportAllState {
  std::string path;           // the file to read; unused when `fetched` is present
  std::string source_name;    // the destination a fetched backup came from
  SecretString password;
  // A backup already fetched from a destination: read instead of a file. It may hold the
  // data set in plain form, hence a secret.
  std::optional<SecretString> fetched;
  std::optional<ResultLine> message;
  bool password_asked = false;  // the password row is shown
  bool replace_all = false;     // replace the whole data set rather than add its entries

  void wipe_secrets() noexcept {
    password.wipe();
    if (fetched) fetched->wipe();
  }
};

struct TransferState {
  std::optional<ExportAllState> export_all;
  bool export_encrypt = true;  // set by the export dialog's opener, kept after closing
  std::optional<ImportAllState> import_all;

  // The JSON transfer window; its path is NavState::transfer_path (saved with the interface).
  bool show_transfer = false;
  bool transfer_import = true;
  bool transfer_include_passwords = false;
  std::optional<ResultLine> transfer_result;

  // The file chooser one of these dialogs started (kinds 3, 4, 9, 10), and the chooser
  // tests put in place of the desktop's.
  std::optional<FilePick> pick;
  ChooserFn chooser;

  // Locking: typed passwords are zeroed; an import of fetched bytes is dropped with them,
  // since they may hold the whole data set in clear.
  void wipe_secrets() noexcept {
    if (export_all) export_all->wipe_secrets();
    if (import_all) {
      const bool fetched = import_all->fetched.has_value();
      import_all->wipe_secrets();
      if (fetched) import_all.reset();
    }
  }
};

}  // namespace calv
