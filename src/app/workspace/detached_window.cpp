/*
 * Draws one session over the whole of a window of its own, frame by frame. The kind of session
 * picks the body: a terminal, an active VNC view, an outside program's window moved in and laid
 * over the area, or else the status text in the centre. The first three also consume the session's
 * pending focus request. A close request is only read and returned; nothing is closed here.
 */
#include "app/workspace/detached_window.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "app/workspace/session_pane.hpp"
#include "session/term_view/term_view.hpp"
#include "session/term_view/term_view_state.hpp"
#include "session/vnc_view/vnc_view.hpp"
#include "theme/palette.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

namespace {

constexpr Rgba kFill{12, 14, 18, 255};

// An outside program's window (embedded or FreeRDP's) in this window: its container moves in
// and lies over `r`. False when there is none to show here (no X11 window, not found yet).
bool place_outside_window(ShellFrame& frame, Session& s, Rect r) {
  const std::optional<std::uint64_t> own = frame.x11_window();
  // X11 window ids are 32 bits wide, so a larger value would be cut to another id by the cast
  // below.
  if (!own || *own > 0xFFFFFFFFu || !s.can_leave_tab()) return false;
  const std::optional<RdpRect> px = physical_rect(r);
  // Runs before the status checks, so the move is requested even on a frame that then returns
  // false.
  s.move_outside_window(static_cast<std::uint32_t>(*own));
  if (RdpSession* rdp = s.rdp()) {
    if (rdp->status().ended()) return false;
    rdp->set_rect(px);
    return true;
  }
  EmbeddedApp* e = s.embedded();
  if (!e || e->status().kind != SessionStatus::Kind::Active) return false;
  // When there is no physical rectangle the program is given none, rather than one of zero size.
  e->set_rect(px ? std::optional(EmbeddedRect{px->x, px->y, px->width, px->height}) : std::nullopt);
  return true;
}

}  // namespace

std::string detached_window_title(const Session& s) { return fmt::format("{} — {}", s.name, s.target); }

bool show_detached_session(ShellFrame& frame, Session& s, float term_font_size) {
  const bool close = frame.close_requested();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const Rect r{0, 0, size.x, size.y};
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##fenetre_separee", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The window has no background of its own, so this fill is the base colour under every kind of
  // body.
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(kFill));
  if (TermSession* t = s.term()) {
    TermViewState& view = term_view_state(*t);
    view.font_size = term_font_size;
    // The request passes to the view and is cleared here, so it is made once and not repeated on
    // the next frames.
    if (s.focus_wanted) {
      view.focus_request = true;
      s.focus_wanted = false;
    }
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    term_view(*t, r);
  } else if (VncSession* vnc = s.vnc(); vnc && vnc->status().kind == VncStatus::Kind::Active) {
    if (s.focus_wanted) {
      vnc->want_focus = true;
      s.focus_wanted = false;
    }
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    vnc_view(*vnc, r, frame.textures());
  } else if (place_outside_window(frame, s, r)) {
    dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(Rgba{0, 0, 0, 255}));
    s.focus_wanted = false;
  } else {
    // Reached for instance while an embedded program is not active yet, or after an RDP session
    // has ended.
    paint_text_centred(dl, ImVec2(size.x / 2, size.y / 2), s.status_label(), sized_font(FontFamily::Proportional, 14),
                       col(palette().text_weak));
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
  return close;
}

}  // namespace calv
