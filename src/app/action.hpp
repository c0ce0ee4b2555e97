// Requests the panels make while drawing. Panels never change the data themselves: they
// push actions, and the frame hands each panel's list to App::dispatch right after the
// panel. The full set comes with the dispatcher; these are the ones the window uses now.
#pragma once

#include <cstdint>
#include <variant>

namespace calv {

namespace act {
struct SelectEntry {
  std::uint64_t id = 0;
};
struct ToggleFolder {
  std::uint64_t id = 0;
};
struct LockVault {};
}  // namespace act

using Action = std::variant<act::SelectEntry, act::ToggleFolder, act::LockVault>;

}  // namespace calv
