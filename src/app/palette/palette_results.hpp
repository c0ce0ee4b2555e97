// The command palette's results: the four sources (open sessions, saved workspaces, entries,
// the fixed commands) scored against the query, ordered and cut to 40, and the selection
// moved by the arrow keys. Built fresh every frame the palette is open.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/data.hpp"

namespace calv {

// What a chosen row does.
enum class PaletteKind : std::uint8_t { Entry = 0, Session = 1, Workspace = 2, Command = 3 };

struct PaletteItem {
  std::string label;
  std::string detail;
  PaletteKind kind = PaletteKind::Entry;
  std::uint64_t target = 0;  // entry id, session id, workspace index or command code
  std::int32_t score = 0;
  std::uint8_t icon_kind = 255;  // an EntryKind, or 255 when `glyph` is drawn
  std::string_view glyph;
};

struct PaletteCommand {
  char32_t glyph;
  std::uint8_t code;
  std::string_view label;
};
// The 17 commands, in table order.
std::span<const PaletteCommand> palette_commands();

// An open session as the palette lists it.
struct PaletteSession {
  std::uint64_t id = 0;
  std::string_view name;
  std::string status;
  EntryKind kind = EntryKind::Ssh;
};

inline constexpr std::size_t kPaletteMaxResults = 40;

// The results for `query` (trimmed here), best first, at most 40.
std::vector<PaletteItem> build_palette_results(std::string_view query, std::span<const PaletteSession> sessions,
                                               const Data& data);

// The selection after this frame's arrow keys, clamped to the list (0 when it is empty).
std::size_t move_palette_selection(std::size_t selection, std::size_t count, bool up, bool down);

}  // namespace calv
