// The dispatcher: the one place where the panels' actions change the App's state. A
// dispatch that changes the entries or their order marks the entry indexes stale.
#include <type_traits>
#include <variant>

#include "app/app.hpp"
#include "app/dialogs/entry_editor.hpp"

namespace calv {

void App::dispatch(const Action& action) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::SelectEntry>) {
          if (!doc.data || !doc.entries.find(*doc.data, a.id)) return;
          nav.selected = a.id;
          nav.password_revealed = false;
        } else if constexpr (std::is_same_v<T, act::ToggleFolderExpanded>) {
          if (!doc.data) return;
          if (!nav.expanded.erase(a.id)) nav.expanded.insert(a.id);
        } else if constexpr (std::is_same_v<T, act::EditEntry>) {
          if (doc.data) open_entry_editor(dialogs.editor, *doc.data, a.id);
        } else if constexpr (std::is_same_v<T, act::NewEntry>) {
          if (doc.data) open_new_entry_editor(dialogs.editor, *doc.data, a.parent, a.kind, nav.selected);
        } else if constexpr (std::is_same_v<T, act::DeleteEntry>) {
          if (doc.data && doc.entries.find(*doc.data, a.id)) nav.pending_delete = a.id;
        } else if constexpr (std::is_same_v<T, act::LockVault>) {
          lock_vault();
        } else if constexpr (std::is_same_v<T, act::ToggleSftpPanel>) {
          if (!close_sftp_panel(a.session)) open_sftp_panel(a.session);
        } else if constexpr (std::is_same_v<T, act::UploadToSftp>) {
          choose_sftp_upload(a.session);
        }
      },
      action);
}

}  // namespace calv
