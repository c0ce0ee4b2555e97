// The session tab bar: the dashboard tab, the journal's while it is open, and one tab per
// open session. A click shows a tab, its cross or a middle click closes it, a right click on a
// session tab opens the tab menu, and a session tab drags onto the panes of the mosaic.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/action.hpp"
#include "model/workspace.hpp"
#include "theme/color.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct Session;

// The drag-and-drop payload type of a dragged session tab (the session id, 8 bytes).
inline constexpr const char* kSessionTabPayload = "calv_session_tab";

struct TabItem {
  MainView view;
  std::string label;
  char32_t glyph = 0;    // with kind 255
  bool show_dot = false;
  Rgba dot_colour;
  std::uint8_t kind = 255;  // EntryKind of the session's entry, 255 for a glyph tab
  bool closable = false;
};

// The tabs of this frame, in bar order.
std::vector<TabItem> build_tab_items(bool log_tab_shown, const std::vector<std::unique_ptr<Session>>& sessions);

// Colour of a session's state: starting or informing, active, ended.
Rgba session_state_colour(const Session& s);
// The line above the current tab.
Rgba tab_kind_colour(std::uint8_t kind);
// "Home", "Log" or "Session(id)".
std::string main_view_fmt(const MainView& v);
// Width of a tab with a label laid out `label_width` wide.
float tab_width(float label_width, bool show_dot, bool closable);

void show_session_tabs(const std::vector<TabItem>& tabs, const MainView& main_view,
                       const std::vector<std::unique_ptr<Session>>& sessions,
                       std::vector<UiElement>& ui_elements, const std::optional<Layout>& layout,
                       std::vector<Action>& actions);

// The body of a session tab's context menu.
void show_tab_menu(bool mosaic_on, std::vector<Action>& actions, std::uint64_t session, const MainView& view);

// Whether a session tab is being dragged, and which session.
std::optional<std::uint64_t> dragged_session_tab();

}  // namespace calv
