// The status bar at the bottom of the window: the status line while it is young and short
// enough, and the demonstration or read-only mode. The recording indicator and the bar's
// other items come with their subsystems.
#pragma once

#include <chrono>
#include <optional>

#include "app/window/window_state.hpp"

namespace calv {

// The status bar's texts for the demonstration and read-only states.
inline constexpr const char* kDemoModeText = "Mode démonstration (rien n'est enregistré)";
inline constexpr const char* kReadOnlyText =
    "Déjà ouvert dans une autre fenêtre : lecture seule, rien n'est enregistré";
inline constexpr const char* kNoLockText = "Verrou impossible : lecture seule, rien n'est enregistré";

// How long the status line stays on the bar after it was set.
inline constexpr std::chrono::seconds kStatusShownFor{6};

// What the bar reads.
struct StatusBarView {
  const std::optional<Status>& status;
  Clock::Mono now;
  bool demo = false;       // data in memory only (a store without a path)
  bool read_only = false;  // the data file is not ours to write
  bool other_instance = false;  // read-only because another window holds the data file
};

void show_status_bar(const StatusBarView& view);

}  // namespace calv
