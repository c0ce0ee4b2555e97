/*
 * Draws one session inside a given rectangle: a bar at the top, then the content that fits the
 * session's kind and state. show_pane_bar is the way in; it notes the session in MosaicState,
 * draws a title bar or a pane header, settles which pane is active, and then picks the terminal,
 * VNC, RDP, embedded-window, detached or status screen. Outside windows are placed and not
 * painted, so their drawing functions hide them whenever the interface has to be seen in the same
 * spot. Clicks on the controls become actions, while focus wishes and the active pane are changed
 * on the spot.
 */
#include "app/workspace/session_pane.hpp"
#include "app/sftp/sftp_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/workspace/layout_menus.hpp"
#include "app/workspace/layout_ops.hpp"
#include "app/workspace/menu_rows.hpp"
#include "app/workspace/tab_bar.hpp"
#include "launch/session.hpp"
#include "model/credentials.hpp"
#include "model/settings.hpp"
#include "session/rdp/rdp_session.hpp"
#include "session/term_view/term_view.hpp"
#include "session/vnc_view/vnc_view.hpp"
#include "shell/input_pipeline.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kDarkFill{12, 14, 18, 255};

// Converts to whole pixels by cutting off the fraction, so 1279.9 gives 1279. The tests come
// before the cast because converting a float outside the target's range is undefined in C++.
std::uint32_t saturating_px(float v) {
  if (!(v > 0)) return 0;  // NaN and negatives
  // As a float the maximum rounds up to 4294967296, so >= catches each value that the cast could
  // not hold.
  if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// A primary, secondary or middle press inside `r` in this frame's input.
bool pressed_inside(Rect r) {
  // Reads the frame's raw events and not ImGui's item state, so a press counts even when a view or
  // a button inside `r` has claimed it. Without a current frame the answer is no.
  const FrameInput* in = current_frame_input();
  if (!in) return false;
  for (const InputEvent& e : in->events)
    if (const auto* b = std::get_if<ev::PointerButtonEvent>(&e); b && b->pressed && r.contains(b->pos)) return true;
  return false;
}

std::uint8_t kind_byte(const Session& s) { return static_cast<std::uint8_t>(s.entry_kind); }

// A hover area over an already painted shape, for its tooltip.
void hover_tooltip(ImVec2 a, ImVec2 b, std::string_view text) {
  // The shape is no ImGui item, so the pointer is tested against its rectangle. The "%.*s" form is
  // needed because a string_view need not end in a zero byte, and a percent sign in the text must
  // not be read as a format.
  if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) && ImGui::IsMouseHoveringRect(a, b))
    ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// Gathers what the bar and the menu show for a session. Absent data or an unset callback counts as
// a plain no, so a caller may leave them out.
SessionFacts facts_of(const PaneView& v, const Session& s, std::optional<std::size_t> pane) {
  SessionFacts f;
  f.session = s.id;
  f.entry = s.entry_id;
  // The credentials are resolved just to learn whether the password is empty; its text does not
  // leave this function.
  if (v.data && v.index) {
    if (const Entry* e = find_entry(*v.data, *v.index, s.entry_id))
      f.has_password = !resolve_credentials(*v.data, *v.index, *e).password.empty();
  }
  f.is_vnc = s.vnc() != nullptr;
  // A session already in a window of its own must not offer to be detached again.
  const bool shown_apart = v.sessions.detached.count(s.id) != 0;
  // Terminals and VNC views are drawn in a window of their own; an outside program's window
  // goes into it once it was found.
  f.can_detach = s.can_leave_tab() && !shown_apart;
  f.is_ssh = s.entry_kind == EntryKind::Ssh;
  f.sftp_open = v.sftp_open && v.sftp_open(s.id);
  f.recording = v.filmed && v.filmed(s.id);
  f.pane = pane;
  f.others = pane_bar_items(v.sessions.sessions, s.id);
  return f;
}

void draw_title_bar(PaneView& v, Rect bar, const Session& s, bool normal, std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(bar.left, bar.top), ImVec2(bar.right, bar.bottom), col(p.panel));
  dl->AddLine(ImVec2(bar.left, bar.bottom - pt(0.5f)), ImVec2(bar.right, bar.bottom - pt(0.5f)), col(p.border), pt(1));
  const float inset = pt(normal ? 14 : 10);
  const float cy = (bar.top + bar.bottom) / 2;
  // `x` walks to the right: each piece is painted at it and then moves it by its own width plus a
  // gap.
  float x = bar.left + inset;
  const float icon = pt(normal ? 20 : 16);
  paint_kind_icon(dl, ImVec2(x, cy - icon / 2), ImVec2(x + icon, cy + icon / 2), kind_byte(s), false);
  hover_tooltip(ImVec2(x, cy - icon / 2), ImVec2(x + icon, cy + icon / 2), s.name);
  x += icon + pt(8);
  const SizedFont nf = sized_font(FontFamily::Semibold, normal ? 14 : 13);
  paint_text_left_centred(dl, ImVec2(x, cy), s.name, nf, col(p.text));
  x += measure_text(s.name, nf).x + pt(8);
  // The target is written out in the tall bar alone; the compact one has the name and the state
  // dot.
  if (normal && !s.target.empty()) {
    const SizedFont tf = sized_font(FontFamily::Proportional, 12.5f);
    paint_text_left_centred(dl, ImVec2(x, cy), s.target, tf, col(p.text_weak));
    x += measure_text(s.target, tf).x + pt(8);
  }
  const Rgba dot = session_state_colour(s);
  const std::string status = s.status_label();
  // The compact bar reduces the state to a coloured dot with the text in its tooltip. The tall one
  // writes it in a rounded label.
  if (!normal) {
    dl->AddCircleFilled(ImVec2(x + pt(5.5f), cy), pt(3.5f), col(dot));
    hover_tooltip(ImVec2(x, cy - pt(5.5f)), ImVec2(x + pt(11), cy + pt(5.5f)), status);
  } else {
    x += pt(6);
    // The label is cut to 44 characters, while the tooltip below receives the whole text.
    const std::string shown = truncate_with_ellipsis(status, 44);
    const SizedFont bf = sized_font(FontFamily::Proportional, 12);
    const ImVec2 ts = measure_text(shown, bf);
    // The 22 points added to the width are 16 on the left for the dot and 6 on the right. The 6
    // added to the height are split evenly, which is why the text starts 3 points below the top.
    const ImVec2 a(x, cy - (ts.y + pt(6)) / 2), b(x + ts.x + pt(22), cy + (ts.y + pt(6)) / 2);
    dl->AddRectFilled(a, b, col(scaled(dot, 0.16f)), (b.y - a.y) / 2);
    dl->AddCircleFilled(ImVec2(a.x + pt(9), cy), pt(3), col(dot));
    paint_text(dl, ImVec2(a.x + pt(16), a.y + pt(3)), shown, bf, col(dot));
    hover_tooltip(a, b, status);
  }

  // The buttons, from the right end.
  SessionFacts f = facts_of(v, s, std::nullopt);
  f.button_size = normal ? 30 : 26;
  begin_rtl_row(ImVec2(bar.left + inset, bar.top + pt(2)), ImVec2(bar.right - inset, bar.bottom - pt(2)), 2);
  SessionBarResult r = show_session_bar(f, actions, v.ui_elements);
  end_rtl_row();
  // Comes after the row has ended and anchors the menu to the rectangle the row returned.
  attach_layout_menu(MenuButton{r.layout_button_rect, r.layout_button_clicked}, "layout_menu_single",
                     v.mosaic.layout.has_value(), actions);
}

// Header of a mosaic pane, also used for the maximised session. `pane` is empty when that session
// has no pane in the tree, and the controls that need a pane index are then left out.
void draw_pane_header(PaneView& v, Rect bar, const Session& s, std::optional<std::size_t> pane,
                      std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const bool maximised = v.mosaic.zoomed_pane.has_value();
  // Without a pane index there is nothing to compare, so a maximised session counts as active.
  const bool active = pane ? v.mosaic.active_pane == *pane : maximised;
  dl->AddRectFilled(ImVec2(bar.left, bar.top), ImVec2(bar.right, bar.bottom), col(active ? p.card : p.bg), pt(4),
                    ImDrawFlags_RoundCornersTop);
  dl->AddLine(ImVec2(bar.left, bar.bottom - pt(0.5f)), ImVec2(bar.right, bar.bottom - pt(0.5f)), col(p.border), pt(1));
  const float cy = (bar.top + bar.bottom) / 2;
  float x = bar.left + pt(8);
  paint_kind_icon(dl, ImVec2(x, cy - pt(8)), ImVec2(x + pt(16), cy + pt(8)), kind_byte(s), false);
  x += pt(16) + pt(6);
  const float header_w = (bar.right - bar.left) / pt(1);
  // Keeps 200 points back and reckons 8 points a character: a header 400 points wide allows 25
  // characters. At 240 the result would be 5, and the minimum of 6 applies. The maximum is taken
  // before the cast, as a negative float cannot be converted to size_t.
  const std::size_t max_chars = static_cast<std::size_t>(std::max((header_w - 200) / 8, 6.0f));
  const std::string name = truncate_with_ellipsis(s.name, max_chars);
  const SizedFont nf = sized_font(FontFamily::Semibold, 13);
  paint_text_left_centred(dl, ImVec2(x, cy), name, nf, col(active ? p.text : p.text_weak));
  x += measure_text(name, nf).x + pt(6);
  dl->AddCircleFilled(ImVec2(x + pt(5.5f), cy), pt(3.5f), col(session_state_colour(s)));
  hover_tooltip(ImVec2(x, cy - pt(5.5f)), ImVec2(x + pt(11), cy + pt(5.5f)), s.status_label());

  // The buttons first, so that they, not the header under them, take the pointer.
  auto header_button = [&](char32_t glyph, Rgba colour, std::string_view tooltip, std::string_view label) {
    Response r = icon_button(glyph_text(glyph), colour, 24);
    ctx_item_tooltip(tooltip);
    register_ui_element(v.ui_elements, label, r.rect());
    return r;
  };
  begin_rtl_row(ImVec2(bar.left + pt(8), bar.top + pt(2)), ImVec2(bar.right - pt(8), bar.bottom - pt(2)), 2);
  // Closing and splitting act on a pane of the visible mosaic, so they are left out while one
  // session is maximised.
  if (pane && !maximised) {
    if (header_button(glyph::x, p.text_weak, "Fermer ce volet (la session reste ouverte dans son onglet)",
                      "Fermer le volet")
            .clicked)
      actions.push_back(act::ClosePane{*pane});
  }
  // Kept until the end of the function, because the popup needs this button's click and rectangle
  // after the row is closed.
  Response more = header_button(glyph::dots_three, p.text_weak, "Plus d'actions", "Plus d'actions du volet");
  if (s.term()) {
    // One flag serves the whole mosaic, so the button shows the same state in the header of each
    // terminal.
    const bool on = v.mosaic.broadcast_typing;
    if (header_button(glyph::broadcast, on ? p.warn : p.text_weak,
                      on ? "Saisie simultanée active : cliquer pour l'arrêter"
                         : "Saisie simultanée : taper la même chose dans tous les terminaux affichés",
                      "Saisie simultanée")
            .clicked)
      actions.push_back(act::ToggleBroadcastTyping{});
  }
  if (header_button(glyph::corners_out, p.text_weak, "Plein écran de cette session (F11)", "Plein écran du volet").clicked)
    actions.push_back(act::ToggleSessionFullscreen{s.id});
  // ZoomPane with no value gives the mosaic back, and with a session id it maximises that session.
  // The double click further down relies on the same rule.
  if (maximised) {
    if (header_button(glyph::arrows_in_simple, p.accent, "Revenir à la mosaïque (double-clic sur la barre)", "Revenir à la mosaïque")
            .clicked)
      actions.push_back(act::ZoomPane{std::nullopt});
  } else if (header_button(glyph::arrows_out_simple, p.text_weak, "Agrandir ce volet dans la fenêtre (double-clic sur la barre)",
                           "Agrandir le volet")
                 .clicked) {
    actions.push_back(act::ZoomPane{s.id});
  }
  // Below 330 points the two split buttons are dropped first to leave room for the name. In
  // SplitPane, 0 puts the new pane below and 1 puts it on the right.
  if (pane && !maximised && header_w >= 330) {
    if (header_button(glyph::square_split_vertical, p.text_weak, "Scinder ce volet : nouveau volet en dessous", "Scinder en dessous").clicked)
      actions.push_back(act::SplitPane{*pane, 0});
    if (header_button(glyph::square_split_horizontal, p.text_weak, "Scinder ce volet : nouveau volet à droite", "Scinder à droite").clicked)
      actions.push_back(act::SplitPane{*pane, 1});
  }
  end_rtl_row();

  // The header itself senses clicks where no button is.
  ImGui::SetCursorScreenPos(ImVec2(bar.left, bar.top));
  // Built from the session id and not from the pane index, so the header keeps its identity when
  // panes are rearranged. The popup's ID scope reuses it.
  const std::string hid = fmt::format("pane_bar{}", s.id);
  const bool clicked = ImGui::InvisibleButton(hid.c_str(), ImVec2(bar.right - bar.left, bar.bottom - bar.top));
  const bool hovered = ImGui::IsItemHovered();
  // Tested before the single click, so that the click completing a double click maximises or
  // restores without queuing ShowTab as well.
  if (hovered && ctx_double_clicked()) {
    actions.push_back(act::ZoomPane{maximised ? std::nullopt : std::optional<std::uint64_t>(s.id)});
  } else if (ctx_clicked(clicked)) {
    // Written at once, while the change of tab is queued.
    if (pane) v.mosaic.active_pane = *pane;
    actions.push_back(act::ShowTab{MainView::of_session(s.id)});
  }

  // The session menu.
  ImGui::PushID(hid.c_str());
  // Read before the toggle, which may open the popup. Read afterwards, the click that opens the
  // menu would also satisfy the closing test below and shut it in the same frame.
  const bool open = ImGui::IsPopupOpen("pane_more");
  // Places the popup at the button's lower left corner. The position applies to the next window
  // begun, so BeginPopup has to follow without another window in between.
  toggle_popup_on_click("pane_more", more.clicked, ImVec2(more.min.x, more.max.y));
  if (ImGui::BeginPopup("pane_more")) {
    ctx_popup_state(ImGui::GetID("pane_more"));
    SessionFacts f = facts_of(v, s, pane);
    // The menu call stands on the left of ||, so the items are drawn in each frame the popup is
    // open; the other order could skip them.
    if (show_session_menu(f, actions, v.ui_elements) || (more.clicked && open)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// Fills the content rectangle of a session shown in a window of its own and offers to bring it
// back. It uses the same ToggleDetached action that sent it there.
void draw_detached_placeholder(PaneView& v, Rect r, std::uint64_t id, std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(p.panel));
  // Starts the block 50 points above the middle, but at least 8 below the top, so that a low pane
  // still shows its beginning.
  float top = std::max((r.bottom - r.top) / 2 - pt(50), pt(8));
  // Snaps the offset to a multiple of 1/32: 100.02 becomes 100.03125.
  top = std::round(top * 32) / 32;
  const float cx = (r.left + r.right) / 2;
  float y = r.top + top;
  const SizedFont gf = sized_font(FontFamily::Icons, 28);
  paint_text_centred(dl, ImVec2(cx, y + pt(14)), glyph_text(glyph::arrow_square_out), gf, col(p.accent));
  y += pt(28) + pt(8);
  const SizedFont tf = sized_font(FontFamily::Proportional, 14);
  paint_text_centred(dl, ImVec2(cx, y + pt(8)), "Session affichée dans une fenêtre séparée", tf, col(p.text));
  y += pt(16) + pt(6);
  // Works out the button's width in advance to centre it. The font, the padding and the minimum
  // have to agree with what button() draws, or it sits off centre.
  const float bw = std::max(measure_text("Remettre dans l'onglet", sized_font(FontFamily::Semibold, 13.5f)).x + pt(32),
                            pt(92));
  ImGui::SetCursorScreenPos(ImVec2(cx - bw / 2, y));
  Response b = button("Remettre dans l'onglet", p.accent, kWhite, std::nullopt);
  register_ui_element(v.ui_elements, "Remettre dans l'onglet", b.rect());
  if (b.clicked) actions.push_back(act::ToggleDetached{id});
}

// The band of an ended terminal over the bottom of its view. It is a child window of its
// own, drawn after the view: the pointer over it is over that window, not the view's, so the
// view (which claims every press inside its rectangle while its window is hovered) leaves
// the band's buttons their clicks, and the band is painted above the view.
void draw_ended_band(PaneView& v, Rect term, const Session& s, std::vector<Action>& actions) {
  const Palette p = palette();
  // The band is 46 points high, or as high as the view when that is lower; it does not rise above
  // the view's top.
  const Rect band{term.left, std::max(term.top, term.bottom - pt(46)), term.right, term.bottom};
  // ImGui reads a child size of 0 as "use the remaining space", so a collapsed band must be left
  // out before BeginChild.
  if (band.right - band.left < 1 || band.bottom - band.top < 1) return;
  ImGui::SetCursorScreenPos(ImVec2(band.left, band.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##bande_fin", ImVec2(band.right - band.left, band.bottom - band.top), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar();
  // Fetched after BeginChild so that it is the child's list. The parent's list would paint the
  // band beneath whatever the child windows show.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(band.left, band.top), ImVec2(band.right, band.bottom), col(p.bg));
  dl->AddLine(ImVec2(band.left, band.top + pt(0.5f)), ImVec2(band.right, band.top + pt(0.5f)), col(p.border), pt(1));
  const float cy = (band.top + band.bottom) / 2;
  float x = band.left + pt(16);
  paint_text_left_centred(dl, ImVec2(x, cy), glyph_text(glyph::info), sized_font(FontFamily::Icons, 14), col(p.text_weak));
  x += pt(22);
  // An ended VNC session uses this band too and has no terminal, so its general status label is
  // shown instead.
  const TermSession* t = s.term();
  paint_text_left_centred(dl, ImVec2(x, cy), t ? t->status().text : s.status_label(),
                          sized_font(FontFamily::Proportional, 13.5f), col(p.text));
  begin_rtl_row(ImVec2(band.left + pt(16), band.top + pt(6)), ImVec2(band.right - pt(16), band.bottom - pt(6)), 8);
  show_ended_terminal_actions(actions, s.id, v.ui_elements);
  end_rtl_row();
  // ImGui requires this call whatever BeginChild returned.
  ImGui::EndChild();
}

// True when a popup, a menu, a tooltip, a dialog or the status toast overlaps `r`: an outside
// window laid over the interface would hide it.
bool interface_window_over(Rect r) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiWindow* w : g.Windows) {
    // WasActive tells of the previous frame. Popups and dialogs submitted later in this frame have
    // not begun yet, so the current flag would miss them.
    if (!w->WasActive || w->Hidden) continue;
    constexpr ImGuiWindowFlags kOver =
        ImGuiWindowFlags_Popup | ImGuiWindowFlags_Modal | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu;
    // Dialogs and the toast are recognised by their window names, as they need not carry one of
    // the flags above. Renaming those windows would let an outside window cover them.
    const std::string_view name = w->Name;
    if (!(w->Flags & kOver) && !name.starts_with("##dlg_") && name != "##toast") continue;
    // The comparisons are strict, so a window that just touches the edge of `r` does not count as
    // lying over it.
    if (w->Pos.x < r.right && w->Pos.x + w->Size.x > r.left && w->Pos.y < r.bottom && w->Pos.y + w->Size.y > r.top)
      return true;
  }
  return false;
}

// An embedded program's window in the content rectangle: the rectangle is filled black and the
// window is laid over it, unless something of the interface would be hidden under it.
void draw_embedded(PaneView& v, Rect r, Session& s, EmbeddedApp& e, std::optional<std::size_t> pane) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A dragged tab: the window would hide the drop places under it.
  std::string_view hidden_text;
  if (dragged_session_tab()) hidden_text = "Déposez l'onglet pour l'afficher ici";
  else if (v.mosaic.pane_resizing) hidden_text = "Redimensionnement…";
  else if (interface_window_over(r)) hidden_text = "Session masquée pendant l'affichage d'une fenêtre";
  // The outside window is withdrawn before anything is painted, as it would cover the message.
  // Returning here also keeps it out of placed_windows, which lists the windows visible in this
  // frame.
  if (!hidden_text.empty()) {
    e.set_rect(std::nullopt);
    dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(kDarkFill));
    paint_text_centred(dl, ImVec2((r.left + r.right) / 2, (r.top + r.bottom) / 2), hidden_text,
                       sized_font(FontFamily::Proportional, 14), col(palette().text_weak));
    return;
  }
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(Rgba{0, 0, 0, 255}));
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  // Rounds to the nearest framebuffer pixel: at a scale of 1.5, an edge at 101 gives 151.5 and
  // becomes 152.
  auto px = [](float v, float k) { return static_cast<std::int32_t>(std::lround(v * k)); };
  const EmbeddedRect rect{px(r.left, scale.x), px(r.top, scale.y), px(r.right - r.left, scale.x),
                          px(r.bottom - r.top, scale.y)};
  if (s.focus_wanted) s.focus_wanted = false;
  e.set_rect(rect);
  // Keeps the rectangle in interface coordinates, unlike the pixel rectangle given to the window.
  v.mosaic.placed_windows.push_back(PlacedWindow{s.id, r, pane});
}

}  // namespace

// Height in points, which the caller scales. Full screen has no bar at all. Outside the mosaic,
// modes 0 and 1 give 40 and 30, and another mode gives none; inside it the mode is ignored and the
// pane header setting decides.
float session_bar_height(bool fullscreen, bool mosaic_on, std::uint8_t mode, bool pane_headers) {
  if (fullscreen) return 0;
  if (!mosaic_on) return mode == 0 ? 40 : mode == 1 ? 30 : 0;
  return pane_headers ? 30 : 0;
}

float clamped_term_font(float setting) {
  // std::clamp would return NaN unchanged because its comparisons are false, so NaN gets the
  // default here. Other values are limited, for example 40 to 32.
  if (std::isnan(setting)) return 14;
  return std::clamp(setting, 8.0f, 32.0f);
}

std::vector<PaneBarItem> pane_bar_items(const std::vector<std::unique_ptr<Session>>& sessions, std::uint64_t id) {
  std::vector<PaneBarItem> out;
  for (const auto& s : sessions)
    if (s->id != id) out.push_back(PaneBarItem{s->id, static_cast<std::uint8_t>(s->entry_kind), s->name});
  return out;
}

// Serves two states. Until the session has ended it shows a turning arc with the status text;
// afterwards it shows the end message and the two buttons. The fill is opaque, so it hides what
// was painted there before.
void draw_session_ended_overlay(Rect r, const Session& s, std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom), col(p.panel));
  const float cx = (r.left + r.right) / 2;
  float y = (r.top + r.bottom) / 2 - pt(110);
  paint_kind_icon(dl, ImVec2(cx - pt(27), y), ImVec2(cx + pt(27), y + pt(54)), kind_byte(s), false);
  y += pt(54) + pt(12);
  const std::string msg = s.status_label();
  const SizedFont mf = sized_font(FontFamily::Proportional, 13.5f);
  if (!s.ended()) {
    // Connecting: a turning arc.
    const float t = static_cast<float>(ImGui::GetTime());
    // The arc spans 4.2 radians, about 240 degrees, and turns 6 radians a second, which is a full
    // turn in a little over one second.
    dl->PathArcTo(ImVec2(cx, y + pt(11)), pt(9), t * 6, t * 6 + 4.2f, 24);
    dl->PathStroke(col(p.accent), 0, pt(2.5f));
    y += pt(22) + pt(8);
    paint_text_centred(dl, ImVec2(cx, y + pt(8)), msg, mf, col(p.text_weak));
    // The arc moves just when a frame is drawn, so each frame asks for the next one; otherwise it
    // would stand still until some input arrived.
    request_ui_repaint();
    return;
  }
  paint_text_centred(dl, ImVec2(cx, y + pt(11)), "Session terminée", sized_font(FontFamily::Semibold, 18), col(p.text));
  y += pt(28);
  paint_text_centred(dl, ImVec2(cx, y + pt(8)), msg, mf, col(p.text_weak));
  y += pt(16) + pt(12);
  // The two offsets add up to a start 100 points left of the centre.
  ImGui::SetCursorScreenPos(ImVec2(cx - pt(210) + pt(110), y));
  ImGui::PushID(static_cast<int>(s.id));
  if (button("Reconnecter", p.accent, kWhite, std::nullopt).clicked) actions.push_back(act::ReopenSession{s.id});
  ImGui::SameLine(0, pt(8));
  if (button("Fermer l'onglet", p.card, p.text, p.border).clicked)
    actions.push_back(act::CloseTab{MainView::of_session(s.id)});
  ImGui::PopID();
}

// Turns interface coordinates into whole physical pixels, or nothing when no pixel is left.
std::optional<RdpRect> physical_rect(Rect r) {
  const float k = pixels_per_point() / pt(1);
  const auto px = [k](float v) { return static_cast<std::int32_t>(std::lround(v * k)); };
  const std::int32_t x = px(r.left), y = px(r.top);
  // The edges are rounded and then subtracted, so neighbouring rectangles meet without a gap. At a
  // factor of 1.5, edges 1 and 4 become 2 and 6, a width of 4; rounding the width itself would
  // give 5 and overlap the neighbour.
  const std::int32_t w = px(r.right) - x, h = px(r.bottom) - y;
  if (w <= 0 || h <= 0) return std::nullopt;
  return RdpRect{x, y, w, h};
}

namespace {

// FreeRDP draws in its own X11 window over ours: it is shown only while nothing of the
// interface lies over the content (a dialog, a dragged tab, a divider being moved).
void draw_rdp_content(PaneView& v, Rect content, const Session& s, RdpSession& rdp, std::optional<std::size_t> pane,
                      std::vector<Action>& actions) {
  // The window is taken away first, because the status screen is painted beneath it and its
  // buttons could not be reached.
  if (rdp.status().ended()) {
    rdp.set_rect(std::nullopt);
    draw_session_ended_overlay(content, s, actions);
    return;
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Unlike draw_embedded, this does not look for overlapping popups; besides a dragged tab and a
  // moving divider, an open modal is what hides the picture.
  std::string_view hidden_text;
  if (dragged_session_tab()) hidden_text = "Déposez l'onglet pour l'afficher ici";
  else if (v.mosaic.pane_resizing) hidden_text = "Redimensionnement…";
  else if (ctx_modal_open()) hidden_text = "Session masquée pendant l'affichage d'une fenêtre";
  if (!hidden_text.empty()) {
    rdp.set_rect(std::nullopt);
    dl->AddRectFilled(ImVec2(content.left, content.top), ImVec2(content.right, content.bottom), col(kDarkFill));
    paint_text_centred(dl, ImVec2((content.left + content.right) / 2, (content.top + content.bottom) / 2), hidden_text,
                       sized_font(FontFamily::Proportional, 14), col(palette().text_weak));
    return;
  }
  dl->AddRectFilled(ImVec2(content.left, content.top), ImVec2(content.right, content.bottom), col(Rgba{0, 0, 0, 255}));
  // While the status is still a text, the status screen is painted over the black fill. The
  // session is given its rectangle all the same, so it has its place once a picture comes.
  if (rdp.status().kind == RdpStatus::Kind::Text) draw_session_ended_overlay(content, s, actions);
  // An empty content area gives no rectangle, the same value that hides the window above.
  rdp.set_rect(physical_rect(content));
  // A press over it hands FreeRDP the keyboard, one elsewhere takes it back (end of frame).
  v.mosaic.placed_windows.push_back(PlacedWindow{s.id, content, pane});
}

}  // namespace

// Draws the session `id` with its bar in `rect`. `pane` is its index in the mosaic, empty in the
// single view or when a maximised session has no pane.
void show_pane_bar(PaneView& v, Rect rect, std::uint64_t id, std::optional<std::size_t> pane,
                   std::vector<Action>& actions) {
  Session* s = nullptr;
  for (const auto& x : v.sessions.sessions)
    if (x->id == id) s = x.get();
  // A session closed since the layout was made draws nothing and leaves no trace in MosaicState.
  if (!s) return;
  // Used when no data is loaded. It is a named local because `st` refers to it until the function
  // ends.
  const Settings defaults;
  const Settings& st = v.data ? v.data->settings : defaults;
  const bool mosaic_on = v.mosaic.layout.has_value();
  // A height of 0 leaves the whole rectangle to the content, and no bar is drawn.
  const float bar_h = pt(session_bar_height(v.sessions.session_fullscreen, mosaic_on, st.session_bar, st.pane_headers));
  const Rect bar{rect.left, rect.top, rect.right, rect.top + bar_h};
  const Rect content{rect.left, rect.top + bar_h, rect.right, rect.bottom};

  // Noted ahead of the detached case below, so a session shown in its own window still counts as
  // drawn here.
  v.mosaic.drawn_sessions.insert(id);
  v.mosaic.session_rects[id] = content;

  // Keeps widgets of the same name in different sessions apart. The early return for detached
  // sessions needs its own PopID to balance this.
  ImGui::PushID(static_cast<int>(id));
  if (bar_h > 0) {
    if (!mosaic_on)
      draw_title_bar(v, bar, *s, st.session_bar == 0, actions);
    else
      draw_pane_header(v, bar, *s, pane, actions);
  }

  // A press in the content makes its pane the active one.
  if (pane && pressed_inside(content)) {
    // Set before the session area is computed below, so the pane just pressed already supplies its
    // size in this frame.
    v.mosaic.active_pane = *pane;
    v.main_view = MainView::of_session(id);
  }
  // The shared area follows the single view or the active pane, so the other panes of the mosaic
  // do not overwrite it.
  if (!pane || !mosaic_on || v.mosaic.active_pane == pane) {
    const float ppp = pixels_per_point();
    // Goes from interface units to points and then to physical pixels: with pt(1) equal to 1 and 2
    // pixels a point, a width of 800 gives 1600.
    v.sessions.session_area = SessionArea{saturating_px((content.right - content.left) / pt(1) * ppp),
                                          saturating_px((content.bottom - content.top) / pt(1) * ppp)};
  }

  // A detached session is drawn by its own window, so its content must not be drawn a second time
  // here.
  if (v.sessions.detached.count(id)) {
    draw_detached_placeholder(v, content, id, actions);
    ImGui::PopID();
    return;
  }

  if (TermSession* t = s->term()) {
    TermViewState& view = term_view_state(*t);
    view.font_size = clamped_term_font(st.term_font_size);
    // The wish is handed over once and cleared. Left set, it would pull the focus back to this
    // terminal in each frame.
    if (s->focus_wanted) {
      view.focus_request = true;
      s->focus_wanted = false;
    }
    Rect term_rect = content;
    // The file-transfer panel takes its share at the right, when the pane is wide enough.
    if (v.sftp_open && v.sftp_open(id) && v.draw_sftp) {
      if (std::optional<Rect> panel = sftp_panel_rect(content, pt(1))) {
        // Narrowed before term_view is called, so the terminal is laid out in the space that
        // remains and does not run under the panel.
        term_rect.right = panel->left;
        v.draw_sftp(id, *panel, actions);
      }
    }
    ImGui::SetCursorScreenPos(ImVec2(term_rect.left, term_rect.top));
    term_view(*t, term_rect);
    // The terminal stays readable after its end, with the band laid over its lowest 46 points at
    // most.
    if (t->status().ended()) draw_ended_band(v, term_rect, *s, actions);
  } else if (VncSession* vnc = s->vnc(); vnc && v.textures && (vnc->texture != 0 || !vnc->status().ended())) {
    // The remote picture; before the first frame, the status screen in front of it. An ended
    // session keeps its last picture, with its end text in the band.
    if (s->focus_wanted) {
      vnc->want_focus = true;
      s->focus_wanted = false;
    }
    ImGui::SetCursorScreenPos(ImVec2(content.left, content.top));
    vnc_view(*vnc, content, *v.textures);
    // A session that ended before its first picture does not come here: the condition of this
    // branch fails, and it moves on to the later ones.
    if (vnc->texture == 0) draw_session_ended_overlay(content, *s, actions);
    else if (vnc->status().ended()) draw_ended_band(v, content, *s, actions);
  } else if (RdpSession* rdp = s->rdp()) {
    draw_rdp_content(v, content, *s, *rdp, pane, actions);
  } else if (EmbeddedApp* e = s->embedded(); e && e->window() && e->status().kind == SessionStatus::Kind::Active) {
    // Reached once the program's window is known and its status is active; before and after that,
    // the last branch shows the status screen.
    draw_embedded(v, content, *s, *e, pane);
  } else {
    // Waiting for the window, or ended: the status screen, the outside window hidden.
    if (EmbeddedApp* w = s->embedded(); w && w->window()) w->sync_geometry(EmbeddedPlacement{});
    draw_session_ended_overlay(content, *s, actions);
  }
  ImGui::PopID();
}

}  // namespace calv
