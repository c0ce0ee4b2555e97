#include "app/document/document.hpp"

#include <type_traits>
#include <variant>

#include "model/demo.hpp"
#include "store/config_dir.hpp"

namespace calv {

void open_document(DocumentState& doc, const std::optional<std::filesystem::path>& folder, const Clock& clock) {
  if (!folder) {
    doc.data = create_demo_data(clock);
    return;
  }
  StoreOpen opened = Store::open(*folder / "donnees.json");
  if (auto note = take_migration_note()) doc.pending_log.push_back(std::move(*note));
  doc.store = std::move(opened.store);
  doc.store.set_clock(clock);  // the automatic copies are named by the App's clock
  doc.store.acquire_instance_lock();
  std::visit(
      [&](auto& outcome) {
        using T = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<T, load_outcome::Plain>) {
          doc.data = std::move(outcome.data);
        } else if constexpr (std::is_same_v<T, load_outcome::Encrypted>) {
          // Waiting for the master password: the lock screen asks for it.
        } else if constexpr (std::is_same_v<T, load_outcome::Missing>) {
          doc.data = create_demo_data(clock);
        } else {
          // Shown on the lock screen; the file is never written while no data is loaded.
          doc.load_error = outcome.message;
        }
      },
      opened.outcome);
}

}  // namespace calv
