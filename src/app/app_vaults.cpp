// The vault connection dialog as the frame drives it: opening on a new or existing
// connection, and what its buttons do once it is drawn. In a frame the AI drives nothing of
// it takes effect: no test, no saving, no deletion, no closing.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "base/os_error.hpp"
#include "ui/widgets.hpp"
#include "vaults/bitwarden.hpp"
#include "vaults/fetch.hpp"

namespace calv {

void App::open_vault_dialog(std::optional<VaultKind> kind, std::optional<std::uint64_t> id) {
  if (!doc.data) return;
  const std::vector<VaultConn>& vaults = doc.data->settings.vaults;
  VaultEditState& st = dialogs.vault;
  std::optional<VaultConn> copy;
  if (kind) {
    copy = new_vault_conn(*kind, vaults);
  } else if (id) {
    auto it = std::find_if(vaults.begin(), vaults.end(), [&](const VaultConn& v) { return v.id == *id; });
    if (it == vaults.end()) return;
    copy = *it;
  }
  if (!copy) return;
  st.wipe_secrets();
  st.edit = std::move(copy);
  st.outcome.reset();
}

void App::show_vault_dialog() {
  VaultEditState& st = dialogs.vault;
  if (!st.edit || !doc.data) return;
  const VaultEditAnswer a = show_vault_edit_dialog(*st.edit, st.outcome, st.test.valid(), drawn.ui_elements);
  if (ai.ai_frame) return;
  if (a.test && !st.test.valid()) {
    st.outcome.reset();
    auto channel = Channel<Result<std::string>>::unbounded();
    st.test = std::move(channel.rx);
    try {
      std::optional<std::filesystem::path> config_folder;
      if (doc.store.path()) config_folder = doc.store.path()->parent_path();
      std::thread(test_vault_connection, *st.edit, std::move(channel.tx), waker, std::move(config_folder)).detach();
    } catch (const std::system_error& e) {
      st.test = {};
      st.outcome = std::unexpected(os_error_text(e.code().value()));
    }
    return;
  }
  if (!a.save && !a.remove && !a.cancel) return;
  VaultConn copy = std::move(*st.edit);
  st.edit.reset();
  clear_text_edit_state();
  if (a.save || a.remove) {
    std::vector<VaultConn>& vaults = doc.data->settings.vaults;
    std::erase_if(vaults, [&](const VaultConn& v) { return v.id == copy.id; });
    if (a.remove) {
      for (Entry& e : doc.data->entries)
        if (e.vault_id == copy.id) e.vault_id.reset();
      log(fmt::format("Coffre externe supprimé : {}", copy.name));
    } else {
      log(fmt::format("Coffre externe enregistré : {}", copy.name));
      vaults.push_back(std::move(copy));
    }
    doc.dirty = true;
    // The next Bitwarden use signs in again, with the settings as they now stand.
    wipe_bitwarden_sessions();
  }
  copy.secret.wipe();
  copy.password.wipe();
}

}  // namespace calv
