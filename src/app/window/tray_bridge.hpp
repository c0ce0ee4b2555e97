// The window's side of the tray icon: whether the icon was docked, the pending hide after a close, and the menu model the tray's popup shows, built from the
// data and the open sessions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "launch/session.hpp"
#include "model/data.hpp"
#include "tray/tray_queue.hpp"

namespace calv {

enum class TrayState : std::uint8_t { NotTried, Docked, Unavailable };

struct TrayBridgeState {
  TrayState tray_state = TrayState::NotTried;
  std::optional<Clock::Mono> tray_hide_at;
  std::optional<Clock::Mono> tray_menu_built;
};

inline constexpr std::size_t kTrayFavorites = 8;
inline constexpr std::size_t kTrayRecents = 5;

// Favourite entries (not folders or credentials), by lower-cased name, the first 8.
std::vector<const Entry*> tray_favorites(const Data& data);
// Opened entries (not folders or credentials) outside `favorites`, newest first, the first 5.
std::vector<const Entry*> tray_recents(const Data& data, const std::vector<const Entry*>& favorites);
// Sessions that have not ended, in tab order.
std::vector<const Session*> tray_open_sessions(const std::vector<std::unique_ptr<Session>>& sessions);

// The menu model. `data` null: the data file is locked. `master_key`: a master password
// protects the data file (its key is held).
std::vector<TrayMenuItem> build_tray_menu(const Data* data, const std::vector<std::unique_ptr<Session>>& sessions,
                                          bool master_key);

}  // namespace calv
