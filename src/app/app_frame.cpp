// One frame: collect what happened, draw the panels of the branch the state calls for,
// dispatch each panel's actions right after it, draw the windows and dialogs, run the
// housekeeping step and answer the AI.
#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/central/central_area.hpp"
#include "app/document/lock_screen.hpp"
#include "app/frame/panel_frame.hpp"
#include "app/menus/entry_menus.hpp"
#include "app/nav/entry_lists.hpp"
#include "app/nav/nav_panel.hpp"
#include "app/nav/side_rail.hpp"
#include "app/screenshot/screenshot_capture.hpp"
#include "app/window/status_bar.hpp"
#include "app/window/status_toast.hpp"
#include "app/window/theme_zoom.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/widgets.hpp"

namespace calv {

using namespace std::chrono_literals;

namespace {

Rect screen_rect() {
  ImVec2 s = ImGui::GetIO().DisplaySize;
  return Rect{0, 0, s.x, s.y};
}

constexpr float kNavMinWidth = 220, kNavMaxWidth = 560;

// The grip of the navigation panel: a thin strip over its right edge that drags its width.
void nav_width_grip(Rect panel, float zoom, float& width) {
  ImGui::SetNextWindowPos(ImVec2(panel.right - 3 * zoom, panel.top));
  ImGui::SetNextWindowSize(ImVec2(6 * zoom, panel.bottom - panel.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::Begin("##navigation_bord", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoMove);
  ImGui::InvisibleButton("grip", ImVec2(6 * zoom, panel.bottom - panel.top));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (ImGui::IsItemActive()) {
    float dx = ImGui::GetIO().MouseDelta.x / zoom;
    if (dx != 0) width = std::clamp(width + dx, kNavMinWidth, kNavMaxWidth);
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

}  // namespace

void App::update(ShellFrame& frame) {
  frame_now = &frame;
  // Outside windows (FreeRDP's container, embedded programs) are children of the window's own
  // X11 window; videos of the window film it; the presses inside it are heard.
  if (std::optional<std::uint64_t> xw = frame.x11_window(); xw && *xw <= 0xFFFFFFFFu &&
                                                            sessions.main_window_id != static_cast<std::uint32_t>(*xw)) {
    sessions.main_window_id = static_cast<std::uint32_t>(*xw);
    watch_window_presses();
  }
  // 1. Frame start: the close request, the tray's events and menu, hiding into the tray and
  // docking its icon.
  tray_frame_start(frame);

  // 2. Screenshot mode: the set-up runs in its first frame only, once the FreeRDP lookup has
  // answered: an RDP opening made before would wait for it and come after the set-up's own
  // choices (the session shown, the pane with the keyboard), so the picture would depend on
  // how fast the lookup was. The frames waiting for it are not counted.
  std::uint32_t shot_before = shot.shot_frame;
  if (shot.on() && shot_before < 2 && !sessions.freerdp.answer()) {
    shot.shot_frame = 0;
  } else {
    shot.shot_frame = std::max<std::uint32_t>(shot.shot_frame, 1);
    if (shot.on() && shot_before < 2) screenshot_setup();
  }

  // 3. Background results (askpass prompts, the file-transfer panels and their file
  // chooser), the theme and zoom, and the last session reopened once.
  // The data file read on its worker thread, once it was.
  if (poll_open_document(doc, *clock)) {
    doc.entries.invalidate();
    document_opened();
  }
  std::optional<ThemeWish> wish;
  if (doc.data) wish = ThemeWish{doc.data->settings.dark, doc.data->settings.ui_scale};
  route_askpass_requests();
  poll_sftp_panels(frame);
  poll_transfer_pick();
  apply_theme_and_zoom(frame, window, gui, wish);
  reopen_last_session_once();

  // 4. Per-frame resets; the entry indexes follow the data.
  drawn.begin_frame();
  window.status_bar_drawn = false;
  layout_frame_start();
  if (doc.data) doc.entries.refresh(*doc.data, doc.dirty.revision());

  // 5. Panels.
  if (doc.opening) {
    drawn.last_branch = FrameBranch::Locked;
    draw_opening_branch();
  } else if (!doc.data) {
    drawn.last_branch = FrameBranch::Locked;
    draw_locked_branch(frame);
  } else if (sessions.session_fullscreen) {
    drawn.last_branch = FrameBranch::Fullscreen;
    draw_fullscreen_branch(frame);
  } else {
    drawn.last_branch = FrameBranch::Normal;
    draw_normal_branch(frame);
  }

  // 6. Windows: the entry editor, the delete confirmation, the settings and the JSON
  // transfer, then the keyboard shortcuts, after them so that
  // a window a shortcut opens is drawn in the next frame. A locked window has none of them.
  if (doc.data) {
    show_entry_editor();
    show_delete_dialog();
    show_settings();
    show_transfer_window();
    handle_shortcuts();
  }
  // 7. The command palette, which needs data.
  if (doc.data) run_command_palette(frame);
  // 8. The modal dialogs, in this order; several open at once stack so, the last on top.
  // The master password, the generator, the shortcuts, about and the two AI dialogs run
  // whether or not data is present.
  show_master_dialog();
  show_generator_dialog();
  show_info_dialogs();
  show_import_dialog();
  // Nothing else is drawn over the lock screen: the prompts wait, their requests pending,
  // and come back once the data is unlocked.
  if (doc.data) {
    show_records_dialog_step(frame);
    show_gate_dialogs();
    show_whole_set_dialogs();
    show_backup_dialogs();
    show_assign_dialog();
    show_prompt_dialogs();
    show_type_text();
    show_vault_dialog();
  }

  // 9. End of frame: the outside windows of sessions not drawn are hidden, and a press over
  // an embedded window gives it the keyboard focus.
  hide_undrawn_outside_windows();
  focus_embedded_windows(frame.input());

  layout_frame_end(frame);
  // The status toast, for messages the status bar does not show whole.
  if (window.status)
    if (std::optional<Clock::Mono> until = show_status_toast(*window.status, now(), window.status_bar_drawn))
      frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*until - now()));

  // 10. This frame's controls become the list the AI and the tests read.
  drawn.end_frame();

  // 11. Housekeeping.
  tick();

  // 12. AI requests, the AI's pointer, and the window pictures screenshot requests wait for.
  answer_ai_requests(frame);
  draw_ai_pointer(frame);
  answer_ai_screenshots(frame);
  serve_pending_session_shot(frame);

  // 13. Screenshot mode: counting, capture and exit.
  if (shot.on()) {
    const float ppp = frame.input().pixels_per_point > 0 ? frame.input().pixels_per_point : 1.0f;
    screenshot_end_of_frame(shot, frame, now(), [&](RgbaImage& picture) { paint_outside_windows(picture, ppp); });
  }
  shot.shot_picture.reset();
  frame_now = nullptr;
}

void App::dispatch_all(std::vector<Action>& actions) {
  for (const Action& a : actions) {
    if (observe_action && !observe_action(a)) continue;
    dispatch(a);
  }
  // The panels drawn after the change read indexes and lists that follow it; those drawn
  // before show it in the next frame.
  if (!actions.empty() && doc.data) doc.entries.refresh(*doc.data, doc.dirty.revision());
  if (!actions.empty() && waker) waker->request_repaint();
  actions.clear();
}

void App::draw_status_bar(ShellFrame& frame, PanelCutter& cut) {
  const float z = zoom_factor();
  const Palette p = palette();
  window.status_bar_drawn = true;
  std::vector<VideoCaptureView> captures;
  for (const VideoCapture& v : capture.videos) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now() - v.start).count();
    captures.push_back(VideoCaptureView{v.target, v.label, static_cast<std::uint64_t>(std::max<std::int64_t>(secs, 0))});
  }
  // The running videos' clocks move on every 500 ms.
  if (!captures.empty()) frame.request_repaint_within(std::chrono::milliseconds(500));
  StatusBarView view{window.status, now(), !doc.store.path() && doc.data, doc.store.read_only(),
                     doc.store.read_only_cause() == ReadOnlyCause::OtherInstance};
  view.encrypted = doc.store.encrypted();
  view.plain_copies = doc.store.plain_copies_remain();
  view.data_loaded = doc.data.has_value();
  if (doc.data) view.entries = doc.entries.connection_count();
  view.live_sessions = live_session_count(sessions.sessions);
  view.ai_on = ai.ai_enabled;
  view.captures = captures;
  std::optional<std::optional<std::uint64_t>> stop;
  draw_panel(drawn, "status_bar", "##barre_etat", cut.bottom(26 * z), {p.bg, p.border, 12, 12, 0, 0}, z,
             [&] { stop = show_status_bar(view); });
  if (stop) dispatch(act::ToggleVideo{*stop});
  if (window.status) {
    // Redraw once the message is older than what the bar shows.
    auto shown_until = window.status->set_at + kStatusShownFor;
    if (shown_until > now()) frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(shown_until - now()));
  }
}

void App::draw_locked_branch(ShellFrame& frame) {
  const Palette p = palette();
  const float z = zoom_factor();
  PanelCutter cut{screen_rect()};
  draw_status_bar(frame, cut);
  std::vector<std::string> hidden;
  for (const auto& s : sessions.sessions)
    if (!s->ended()) hidden.push_back(s->name);
  bool attempt = false;
  draw_panel(drawn, "lock_screen", "##verrou", cut.central(), {p.panel, std::nullopt, 0, 0, 0, 0}, z,
             [&] { attempt = show_lock_screen_panel(doc, hidden, drawn.ui_elements); });
  if (attempt && !doc.load_error) {
    start_unlock(doc, waker);
    clear_text_edit_state();
  }
  // The derivation ran on a worker thread, which asked for this frame when it was done.
  if (std::optional<Data> opened = poll_unlock(doc)) {
    doc.data = std::move(*opened);
    doc.entries.invalidate();
    // A fresh start for the inactivity lock, which would otherwise fire again at once.
    housekeeping.last_activity = clock->now_mono();
    apply_ui_state();
    log("Coffre déverrouillé");
    doc.dirty = true;
    clear_text_edit_state();
  }
}

void App::draw_opening_branch() {
  // Drawn at once, so that the window is never left blank; what was read shows in the frame
  // that takes it.
  draw_panel(drawn, "opening", "##ouverture", screen_rect(), {palette().panel, std::nullopt, 0, 0, 0, 0},
             zoom_factor(), [] {});
}

void App::draw_fullscreen_branch(ShellFrame& /*frame*/) {
  // Full screen ends, drawing nothing, once no session is shown any more.
  if (!shown_session()) {
    end_session_fullscreen();
    return;
  }
  // The shown session (or the mosaic) over the whole window, on black.
  std::vector<Action> actions;
  draw_panel(drawn, "fullscreen", "##plein_ecran", screen_rect(), {Rgba{0, 0, 0, 255}, std::nullopt, 0, 0, 0, 0},
             zoom_factor(), [&] { draw_fullscreen_body(actions); });
  dispatch_all(actions);
}

void App::draw_normal_branch(ShellFrame& frame) {
  const Palette p = palette();
  const float z = zoom_factor();
  PanelCutter cut{screen_rect()};
  std::vector<Action> actions;

  // Ribbon and its bottom rule; its actions run before the rest of the frame is drawn.
  actions = draw_ribbon(frame, cut);
  dispatch_all(actions);
  if (!doc.data) return;  // the ribbon locked the vault

  if (doc.data->settings.show_status_bar) draw_status_bar(frame, cut);

  // Side rail.
  draw_panel(drawn, "side_rail", "##rail", cut.left(50 * z), {p.bg_deep, std::nullopt, 0, 0, 0, 0}, z,
             [&] { show_side_rail(nav, sessions.sessions, actions); });
  dispatch_all(actions);

  // Navigation panel, resizable by its right edge.
  if (nav.nav_shown) {
    nav.nav_width = std::clamp(nav.nav_width, kNavMinWidth, kNavMaxWidth);
    Rect r = cut.left(nav.nav_width * z);
    draw_panel(drawn, "nav_panel", "##navigation", r, {p.surface, p.border, 10, 8, 10, 6}, z,
               [&] {
                 NavView view{*doc.data, doc.entries, sessions.sessions, sessions.reachability,
                              !doc.store.path().has_value(), doc.store.encrypted()};
                 show_nav_panel(nav, view, actions);
               });
    nav_width_grip(r, z, nav.nav_width);
    dispatch_all(actions);
    if (!doc.data) return;
  }

  // Central area.
  draw_panel(drawn, "central", "##centre", cut.central(), {p.panel, std::nullopt, 0, 0, 0, 0}, z,
             [&] { draw_central_body(actions); });
  dispatch_all(actions);
}

}  // namespace calv
