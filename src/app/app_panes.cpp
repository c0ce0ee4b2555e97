// The sessions on screen, as the frame draws them: the tab strip and the session area of the
// central panel, the session full-screen panel, and the layout duties of every frame
// (simultaneous typing, the end of full screen, the full-screen bar's repaints).
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/central/central_area.hpp"
#include "app/workspace/layout_ops.hpp"
#include "app/workspace/mosaic_view.hpp"
#include "app/workspace/tab_bar.hpp"
#include "launch/session.hpp"
#include "session/term_view/term_view_state.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

Rect window_rect() {
  const ImVec2 a = ImGui::GetWindowPos(), s = ImGui::GetWindowSize();
  return Rect{a.x, a.y, a.x + s.x, a.y + s.y};
}

// The floating label that follows a dragged tab.
void show_tab_drag_ghost(const Session& s) {
  const ImVec2 m = ImGui::GetIO().MousePos;
  ImGui::SetNextWindowPos(ImVec2(m.x + pt(14), m.y + pt(10)));
  ImGui::Begin("##tab_ghost", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_Tooltip);
  kind_icon(16, static_cast<std::uint8_t>(s.entry_kind));
  ImGui::SameLine();
  label(truncate_with_ellipsis(s.name, 30), FontFamily::Semibold, 13, palette().text);
  ImGui::End();
}

}  // namespace

PaneView App::pane_view() {
  std::optional<Vec2> pointer;
  const ImVec2 m = ImGui::GetIO().MousePos;
  if (ImGui::IsMousePosValid(&m)) pointer = Vec2{m.x, m.y};
  return PaneView{mosaic,
                  sessions,
                  nav.main_view,
                  doc.data ? &*doc.data : nullptr,
                  drawn.ui_elements,
                  now(),
                  pointer,
                  [this](std::uint64_t id) { return sftp.sftp_panels.count(id) != 0; },
                  [this](std::uint64_t id, Rect r, std::vector<Action>& actions) { draw_sftp_panel(id, r, actions); },
                  [this](std::uint64_t id) {
                    return std::any_of(capture.videos.begin(), capture.videos.end(),
                                       [id](const VideoCapture& v) { return v.target == id; });
                  },
                  frame_now ? &frame_now->textures() : nullptr,
                  doc.data ? doc.entries.index() : nullptr};
}

void App::draw_central_body(std::vector<Action>& actions) {
  const Palette p = palette();
  Rect body = window_rect();
  const bool show_tabs = !doc.data || doc.data->settings.show_tabs;
  if (show_tabs) {
    if (auto dragged = dragged_session_tab())
      if (const Session* s = find_session(*dragged)) show_tab_drag_ghost(*s);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Rect strip{body.left, body.top, body.right, body.top + pt(38)};
    dl->AddRectFilled(ImVec2(strip.left, strip.top), ImVec2(strip.right, strip.bottom), col(p.bg));
    dl->AddLine(ImVec2(strip.left, strip.bottom - pt(0.5f)), ImVec2(strip.right, strip.bottom - pt(0.5f)),
                col(p.border), pt(1));
    ImGui::SetCursorScreenPos(ImVec2(strip.left + pt(6), strip.bottom - pt(32)));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, pt(4));
    ImGui::BeginChild("tab_strip", ImVec2(strip.right - strip.left - pt(12), pt(32)), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    show_session_tabs(build_tab_items(nav.log_tab_shown, sessions.sessions), nav.main_view, sessions.sessions,
                      drawn.ui_elements, mosaic.layout, actions);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    body.top = strip.bottom;
  }
  if (auto shown = shown_session()) {
    PaneView v = pane_view();
    show_pane_area(v, body, *shown, actions);
  } else {
    ImGui::SetCursorScreenPos(ImVec2(body.left, body.top));
    ImGui::BeginChild("home_view", ImVec2(body.right - body.left, body.bottom - body.top), false,
                      ImGuiWindowFlags_NoBackground);
    // The strip above is the tab bar's; the area draws the home page or the log.
    CentralView view{*doc.data, doc.entries, sessions.sessions, sessions.reachability, false};
    show_central_area(nav, view, actions);
    ImGui::EndChild();
  }
}

void App::draw_fullscreen_body(std::vector<Action>& actions) {
  auto shown = shown_session();
  if (!shown) return;
  PaneView v = pane_view();
  std::optional<float> y;
  // The AI's pointer and the X server's view of the pointer join here with AI control and
  // the X11 helpers; the GUI's own pointer serves meanwhile.
  if (v.pointer) y = (v.pointer->y - window_rect().top) / pt(1);
  const bool bar_setting = doc.data ? doc.data->settings.fullscreen_bar : true;
  show_mosaic(v, window_rect(), *shown, bar_setting, y, actions);
}

void App::layout_frame_start() { mosaic.begin_frame(); }

void App::layout_frame_end(ShellFrame& frame) {
  // Simultaneous typing: it stops by itself when fewer than two shown terminals remain.
  std::vector<std::uint64_t> shown_terms;
  if (mosaic.layout) shown_terms = pane_session_ids(*mosaic.layout, sessions.sessions);
  if (mosaic.broadcast_typing && shown_terms.size() < 2) mosaic.broadcast_typing = false;
  std::vector<std::uint64_t> in_panes;
  if (mosaic.layout) in_panes = pane_leaf_ids(*mosaic.layout);
  std::vector<std::pair<std::uint64_t, std::string>> typed;
  for (const auto& s : sessions.sessions) {
    TermSession* t = s->term();
    if (!t) continue;
    const bool capture =
        mosaic.broadcast_typing && std::find(in_panes.begin(), in_panes.end(), s->id) != in_panes.end();
    TermViewState& view = term_view_state(*t);
    view.broadcast_capture = capture;
    if (!view.broadcast_buffer.empty()) {
      if (capture) typed.emplace_back(s->id, std::move(view.broadcast_buffer));
      view.broadcast_buffer.clear();
    }
  }
  for (const auto& [from, bytes] : typed)
    for (std::uint64_t to : in_panes)
      if (to != from)
        if (Session* s = find_session(to); s && s->term()) s->term()->send_bytes(bytes);

  // The outside window of an RDP session that no tab or pane drew in this frame is hidden.
  for (const auto& s : sessions.sessions)
    if (RdpSession* r = s->rdp(); r && !mosaic.drawn_sessions.contains(s->id)) r->set_rect(std::nullopt);
  // FreeRDP tells nothing by itself: its window, its size and its end are watched each frame.
  const bool rdp_running = std::any_of(sessions.sessions.begin(), sessions.sessions.end(),
                                       [](const auto& s) { return s->rdp() && !s->ended(); });
  if (rdp_running) frame.request_repaint_within(std::chrono::milliseconds(200));

  if (sessions.session_fullscreen)
    frame.request_repaint_within(std::chrono::milliseconds(sessions.fullscreen_bar_shown ? 100 : 120));
  if (mosaic.window_fullscreen_request) {
    frame.send(vc::Fullscreen{*mosaic.window_fullscreen_request});
    mosaic.window_fullscreen_request.reset();
  }
}

}  // namespace calv
