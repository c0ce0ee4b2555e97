// Small records the App keeps in its fields: the status line, the central view, the
// reachability state, the outside-window placement, the tray state and the messages the
// worker threads send back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/clock.hpp"
#include "base/secret.hpp"

namespace calv {

// Colour of the status line: 0 information, 1 error.
enum class StatusKind : std::uint8_t { Info = 0, Error = 1 };

struct Status {
  std::string text;
  Clock::Mono set_at{};
  StatusKind kind = StatusKind::Info;
};

// What the central area shows.
struct MainView {
  enum class Kind : std::uint8_t { Home, Log, Session };
  Kind kind = Kind::Home;
  std::uint64_t session = 0;  // with Kind::Session
  static MainView home() { return {}; }
  static MainView log() { return {Kind::Log, 0}; }
  static MainView of_session(std::uint64_t id) { return {Kind::Session, id}; }
  friend bool operator==(const MainView&, const MainView&) = default;
};

// Last known answer of a reachability probe.
struct Reachability {
  enum class State : std::uint8_t { Testing, Reachable, Unreachable };
  State state = State::Testing;
  std::uint32_t millis = 0;  // with Reachable
  std::string message;       // with Unreachable
};

// One outside window (embedded program or RDP client) placed by a view this frame.
struct EmbeddedRect {
  std::uint64_t window = 0;  // X11 window id
  std::int32_t left = 0, top = 0, width = 0, height = 0;  // physical pixels, main window
  std::uint8_t in_pane = 0;
  std::uint64_t pane = 0;
};

enum class TrayState : std::uint8_t { NotTried, Docked, Unavailable };

// Measured size of the active session's area, in physical pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
};

// Messages of the worker threads. The subsystems that start these workers give them their
// full content; the frame only drains the channels.
struct ProbeResult {
  std::uint64_t entry = 0;
  Reachability state;
};
struct BackupResult {
  std::uint64_t target = 0;
  std::optional<std::string> error;  // none on success
  std::string message;
};
struct VaultResult {
  std::uint64_t entry = 0;
  std::optional<std::string> error;
};

// State of the master-password dialog: what it holds is secret and goes when the data locks.
struct MasterDialogState {
  bool open = false;
  SecretString current;
  SecretString password;
  SecretString confirm;
  std::string message;
  void wipe() noexcept {
    open = false;
    current.wipe();
    password.wipe();
    confirm.wipe();
    message.clear();
  }
};

// One ssh or sftp prompt waiting for the person's answer.
struct AskPrompt {
  std::string prompt;
  std::uint64_t asker = 0;
  std::uint8_t kind = 0;  // PromptKind
  SecretString answer;
  bool remember = false;
  bool focus = true;
};

}  // namespace calv
