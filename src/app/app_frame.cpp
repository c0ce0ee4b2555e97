// One frame: collect what happened, draw the panels of the branch the state calls for,
// dispatch each panel's actions right after it, draw the windows and dialogs, run the
// housekeeping step and answer the AI.
#include <imgui.h>

#include <cmath>

#include "app/app.hpp"
#include "app/panel_frame.hpp"
#include "app/panels.hpp"
#include "app/pending_subsystems.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"

namespace calv {

using namespace std::chrono_literals;

bool pointer_released_outside(const FrameInput& in, const Rect& rect) {
  std::optional<Vec2> at = ctx_pressed_inside(in);
  return at && !rect.contains(*at);
}

void App::update(ShellFrame& frame) {
  // 1. Frame start.
  frame_start(frame);

  // 2. Screenshot mode: the set-up runs in its first frame only.
  std::uint32_t shot_before = shot_frame;
  shot_frame = std::max<std::uint32_t>(shot_frame, 1);
  if (screenshot_path && shot_before < 2) screenshot_setup();

  // 3. Background results, theme and zoom, the last session reopened once.
  background_results(frame);
  apply_theme_and_zoom(frame);
  if (reopen_pending && data) {
    reopen_pending = false;
    if (data->settings.reopen_sessions && data->last_session) {
      Workspace copy = *data->last_session;
      open_workspace(*this, copy);
    }
  }

  // 4. Per-frame resets.
  ui_elements_frame_start(ui_elements);
  shown_sessions.clear();
  embedded_rects.clear();
  drawn_panels.clear();
  panel_rects.clear();

  // 5. Panels.
  if (!data) {
    last_branch = FrameBranch::Locked;
    draw_locked_branch(frame);
  } else if (session_fullscreen) {
    last_branch = FrameBranch::Fullscreen;
    draw_fullscreen_branch(frame);
  } else {
    last_branch = FrameBranch::Normal;
    draw_normal_branch(frame);
  }

  if (data) {
    // 6. Windows, then the keyboard shortcuts (after them, so a window a shortcut opens
    // shows in the next frame). 7. The command palette, which needs data.
    draw_windows(frame);
  }
  // 8. Modal dialogs (the six that run without data first; the rest only with data).
  draw_dialogs(frame);

  // 9. End of frame: detached session windows, placement and focus of embedded windows,
  // overlays — they come with the session views.

  // 10. This frame's controls become the list the AI and the tests read.
  ui_elements_frame_end(ui_elements);

  // 11. Housekeeping.
  tick();

  // 12. AI requests come with the AI control.

  // 13. Screenshot mode: counting, capture and exit.
  if (screenshot_path) screenshot_end_of_frame(frame);
  shot_picture.reset();
}

void App::frame_start(ShellFrame& frame) {
  // AI mark.
  if (data) data->ai_frame = ai_frame;
  // Close request.
  handle_close_request(frame);
  // Main window id.
  if (!main_window_id && frame.x11_window()) main_window_id = frame.x11_window();
  // Tray events and menu model: only with a docked icon (the tray comes with its own work).
  if (tray_state == TrayState::Docked) frame.request_repaint_after(2s);
  // Tray hide deadline.
  if (tray_hide_at && main_window_id) {
    Clock::Mono t = now();
    if (t >= *tray_hide_at) {
      tray_hide_at.reset();
    } else {
      frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*tray_hide_at - t));
    }
  }
  // Docking, tried once.
  if (!screenshot_path && tray_state == TrayState::NotTried && main_window_id) {
    tray_state = dock_tray_icon(*this, *main_window_id) ? TrayState::Docked : TrayState::Unavailable;
  }
}

void App::background_results(ShellFrame&) {
  // The file chooser, askpass prompts and file-transfer panels report here once their
  // subsystems exist; the channels of the workers are drained by the housekeeping step.
}

void App::apply_theme_and_zoom(ShellFrame& frame) {
  std::optional<ThemeWish> wish;
  if (data) wish = ThemeWish{data->settings.dark, data->settings.ui_scale};
  if (refresh_theme_and_zoom(gui, wish, applied_dark, applied_zoom)) frame.request_repaint();
  // Glyphs drawn for another density look blurred once scaled: after a zoom change (or on a
  // dense display) the atlas is drawn again, between two frames, for the new density.
  float raster = frame.input().pixels_per_point * applied_zoom;
  if (raster > 0 && std::fabs(raster - fonts_raster) > 0.01f && font_installer) {
    fonts_raster = raster;
    frame.between_frames([ctx = gui, install = font_installer, raster] { install(ctx, raster); });
    frame.request_repaint();
  }
}

void App::dispatch_all(std::vector<Action>& actions) {
  for (const Action& a : actions) dispatch(a);
  actions.clear();
}

void App::dispatch(const Action& action) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::SelectEntry>) {
          if (!data) return;
          for (const Entry& e : data->entries) {
            if (e.id == a.id) {
              selected = a.id;
              password_revealed = false;
              return;
            }
          }
        } else if constexpr (std::is_same_v<T, act::ToggleFolder>) {
          if (!data) return;
          if (!expanded.erase(a.id)) expanded.insert(a.id);
        } else if constexpr (std::is_same_v<T, act::LockVault>) {
          lock_vault();
        }
      },
      action);
}

namespace {

Rect screen_rect() {
  ImVec2 s = ImGui::GetIO().DisplaySize;
  return Rect{0, 0, s.x, s.y};
}

}  // namespace

void App::draw_status_bar(ShellFrame& frame, PanelCutter& cut) {
  const Palette p = palette();
  const float z = zoom_factor();
  if (!videos.empty()) frame.request_repaint_after(500ms);
  Rect r = cut.bottom(26 * z);
  begin_panel("##barre_etat", r, {p.bg, p.border, 12, 12, 0, 0}, z);
  show_status_bar(*this);
  end_panel();
  drawn_panels.push_back("status_bar");
  panel_rects["status_bar"] = r;
  if (status) {
    // Redraw once the message is older than what the bar shows.
    auto shown_until = status->set_at + 6s;
    if (shown_until > now()) frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(shown_until - now()));
  }
}

void App::draw_locked_branch(ShellFrame& frame) {
  const Palette p = palette();
  const float z = zoom_factor();
  PanelCutter cut{screen_rect()};
  draw_status_bar(frame, cut);
  Rect r = cut.central();
  begin_panel("##verrou", r, {p.panel, std::nullopt, 0, 0, 0, 0}, z);
  show_lock_screen_panel(*this);
  end_panel();
  drawn_panels.push_back("lock_screen");
  panel_rects["lock_screen"] = r;
}

void App::draw_fullscreen_branch(ShellFrame& frame) {
  const float z = zoom_factor();
  bool shows_session = main_view.kind == MainView::Kind::Session && session_exists(*this, main_view.session);
  if (shows_session) {
    std::vector<Action> actions;
    Rect r = screen_rect();
    begin_panel("##plein_ecran", r, {Rgba{0, 0, 0, 255}, std::nullopt, 0, 0, 0, 0}, z);
    show_mosaic(*this, actions);
    end_panel();
    drawn_panels.push_back("mosaic");
    panel_rects["mosaic"] = r;
    frame.request_repaint_after(fullscreen_bar_shown ? 100ms : 120ms);
    dispatch_all(actions);
    return;
  }
  // The session went away: the mode ends, and the window gets its own state back.
  session_fullscreen = false;
  fullscreen_bar_shown = false;
  if (fullscreen_forced) {
    fullscreen_forced = false;
    fullscreen_forced_saved = false;
  }
  frame.send(vc::Fullscreen{window_fullscreen});
}

void App::draw_normal_branch(ShellFrame& frame) {
  const Palette p = palette();
  const float z = zoom_factor();
  PanelCutter cut{screen_rect()};
  std::vector<Action> actions;

  // Ribbon: its height follows its content, at least 20 points.
  {
    bool collapsed = data->settings.ribbon_collapsed;
    bool expanded_now = !collapsed || ribbon_peek;
    float content = ImGui::GetFrameHeight();
    float h = std::max(20 * z, content + 8 * z);
    Rect r = cut.top(h);
    begin_panel("##ruban", r, {p.bg, std::nullopt, 10, 10, 4, 4}, z);
    RibbonReport rep = show_ribbon(*this, actions, collapsed, expanded_now);
    end_panel();
    ribbon_rect = r;
    drawn_panels.push_back("ribbon");
    panel_rects["ribbon"] = r;
    if (rep.ai_off) set_ai_control(false);
    if (rep.collapse_clicked) {
      data->settings.ribbon_collapsed = !collapsed;
      dirty = true;
    } else if (ribbon_peek) {
      if (!actions.empty() || pointer_released_outside(frame.input(), ribbon_rect)) ribbon_peek = false;
    }
  }
  // Separator line under the ribbon.
  {
    Rect r = cut.top(1 * z);
    begin_panel("##ruban_sep", r, {p.border, std::nullopt, 0, 0, 0, 0}, z);
    end_panel();
    drawn_panels.push_back("ribbon_separator");
    panel_rects["ribbon_separator"] = r;
  }
  dispatch_all(actions);
  if (!data) return;  // the ribbon locked the vault

  // Status bar.
  if (data->settings.show_status_bar) draw_status_bar(frame, cut);

  // Side rail.
  {
    Rect r = cut.left(50 * z);
    begin_panel("##rail", r, {p.bg_deep, std::nullopt, 0, 0, 0, 0}, z);
    show_side_rail(*this);
    end_panel();
    drawn_panels.push_back("side_rail");
    panel_rects["side_rail"] = r;
  }

  // Navigation panel, resizable by its right edge.
  if (nav_shown) {
    nav_width = std::clamp(nav_width, 220.0f, 560.0f);
    Rect r = cut.left(nav_width * z);
    begin_panel("##navigation", r, {p.surface, p.border, 10, 8, 10, 6}, z);
    show_nav_panel(*this, actions);
    end_panel();
    // The grip: a thin strip over the right edge.
    ImGui::SetNextWindowPos(ImVec2(r.right - 3 * z, r.top));
    ImGui::SetNextWindowSize(ImVec2(6 * z, r.bottom - r.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("##navigation_bord", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove);
    ImGui::InvisibleButton("grip", ImVec2(6 * z, r.bottom - r.top));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive()) {
      float dx = ImGui::GetIO().MouseDelta.x / z;
      if (dx != 0) nav_width = std::clamp(nav_width + dx, 220.0f, 560.0f);
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
    drawn_panels.push_back("nav_panel");
    panel_rects["nav_panel"] = r;
    dispatch_all(actions);
    if (!data) return;
  }

  // Central area.
  {
    Rect r = cut.central();
    begin_panel("##centre", r, {p.panel, std::nullopt, 0, 0, 0, 0}, z);
    show_central_area(*this, data->settings.show_tabs, actions);
    end_panel();
    drawn_panels.push_back("central");
    panel_rects["central"] = r;
    dispatch_all(actions);
  }
}

void App::draw_windows(ShellFrame&) {
  // Entry editor, delete confirmation, settings and JSON transfer, then the keyboard
  // shortcuts and the command palette: they come with the editor and main-window work.
}

void App::draw_dialogs(ShellFrame&) {
  // master, generator, help, about, ai_help, ai_hello run whether or not data is present;
  // the others only with data. Each comes with its dialog.
}

}  // namespace calv
