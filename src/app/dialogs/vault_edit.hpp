// The vault connection dialog "Coffre externe" ("vault_edit"): edits a copy of one external
// vault connection, tests it on a worker thread, saves or deletes it. Its buttons only report
// clicks; the App applies them after the dialog is drawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "model/vault_conn.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct VaultEditState {
  std::optional<VaultConn> edit;               // the copy being edited; absent while closed
  Receiver<Result<std::string>> test;          // valid while a connection test runs
  std::optional<Result<std::string>> outcome;  // the last test's success or error text

  void wipe_secrets() noexcept {
    if (!edit) return;
    edit->secret.wipe();
    edit->password.wipe();
  }
};

struct VaultEditAnswer {
  bool save = false;
  bool cancel = false;  // "Annuler", the close button or Escape
  bool test = false;
  bool remove = false;
};

// The subtitle of the dialog for a kind.
std::string_view vault_kind_subtitle(VaultKind kind);

// A new connection of `kind`: its name is the first word of the kind's label, "userpass" for
// HashiCorp, 60 minutes, the next free id.
VaultConn new_vault_conn(VaultKind kind, const std::vector<VaultConn>& existing);

// The closed combo box's text for a stored login method.
std::string_view vault_method_label(std::string_view method);

VaultEditAnswer show_vault_edit_dialog(VaultConn& vault, const std::optional<Result<std::string>>& outcome,
                                       bool test_running, std::vector<UiElement>& elements);

}  // namespace calv
