// The status bar at the bottom of the window, left to right: the protection state of the data
// file, the number of entries and of live sessions, the state of AI control, one stop button
// per running video capture, and at the right end the latest status message for a few
// seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/window/window_state.hpp"

namespace calv {

inline constexpr const char* kReadOnlyText =
    "Déjà ouvert dans une autre fenêtre : lecture seule, rien n'est enregistré ici";
inline constexpr const char* kNoLockText = "Verrou impossible : lecture seule, rien n'est enregistré";
inline constexpr const char* kDemoModeText = "Mode démonstration (rien n'est enregistré)";
inline constexpr const char* kEncryptedText = "Coffre chiffré";
inline constexpr const char* kPlainCopiesText =
    "Coffre chiffré, mais des sauvegardes restent en clair (nouvel essai à chaque enregistrement)";
inline constexpr const char* kPlainText = "Coffre non protégé — définissez un mot de passe maître";

// A message is shown while at most this many whole seconds old.
inline constexpr std::chrono::seconds kStatusShownFor{6};

// One running video capture.
struct VideoCaptureView {
  std::optional<std::uint64_t> target;  // a session, or none for the whole window
  std::string label;
  std::uint64_t elapsed_seconds = 0;
};

// What the bar reads.
struct StatusBarView {
  const std::optional<Status>& status;
  Clock::Mono now;
  bool demo = false;            // data in memory only (a store without a path)
  bool read_only = false;       // the data file is not ours to write
  bool other_instance = false;  // read-only because another window holds the data file
  bool encrypted = false;
  bool plain_copies = false;  // encrypted, but automatic copies still hold the data in clear
  bool data_loaded = false;
  std::size_t entries = 0;        // entries that are not folders
  std::size_t live_sessions = 0;  // sessions that have not ended
  bool ai_on = false;
  std::optional<Clock::Mono> ai_last_request{};
  std::span<const VideoCaptureView> captures{};
};

// Whether the message is shown: at most 5 whole seconds old (a time in the future counts as
// recent). Its length does not matter: a long one is shortened, never hidden.
bool status_message_visible(const Status& status, Clock::Mono now);
// "IA connectée — pointeur virtuel" while the last request is under 60 whole seconds old, else
// "Pilotage IA en attente".
const char* ai_state_text(std::optional<Clock::Mono> last_request, Clock::Mono now);
// "● Vidéo {label} {m}:{ss}".
std::string video_button_text(const VideoCaptureView& capture);

// Returns the target of the capture whose stop button was clicked.
std::optional<std::optional<std::uint64_t>> show_status_bar(const StatusBarView& view);

}  // namespace calv
