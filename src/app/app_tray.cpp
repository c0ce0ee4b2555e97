// The first steps of every frame that join the window with its tray icon: the close request,
// the main window's X11 id, the tray's events turned into actions, the menu model the tray's
// popup shows, hiding into the tray after a close, and docking the icon on first use.
#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/window/close_request.hpp"
#include "theme/logo.hpp"
#include "tray/tray_icon.hpp"

namespace calv {

using namespace std::chrono_literals;

namespace {

// Ancestor folders an entry may have; deeper links are not followed.
constexpr int kMaxAncestors = 65;

}  // namespace

void App::handle_tray_event(const TrayEvent& event) {
  switch (event.kind) {
    case tray_kind::open_entry:
      if (doc.data) {
        std::optional<std::uint64_t> parent;
        if (const Entry* e = find_entry(*doc.data, event.value)) parent = e->parent;
        for (int depth = 0; parent && depth < kMaxAncestors; ++depth) {
          const Entry* folder = find_entry(*doc.data, *parent);
          if (!folder) break;
          nav.expanded.insert(folder->id);
          parent = folder->parent;
        }
      }
      dispatch(act::SelectEntry{event.value});
      dispatch(act::OpenEntry{event.value});
      break;
    case tray_kind::show_session: dispatch(act::ShowTab{MainView::of_session(event.value)}); break;
    default:
      if (std::optional<Command> command = tray_item_command(event.kind)) {
        if (std::optional<Action> action = command_action(*command)) dispatch(*action);
      }
      break;
  }
}

void App::tray_frame_start(ShellFrame& frame) {
  const Clock::Mono now_at = now();
  // 1. The close request.
  const bool tray_ready = tray.tray_state == TrayState::Docked && sessions.main_window_id && tray_embedded().load();
  if (handle_close_request(frame, window, doc.data ? &doc.data->settings : nullptr, shot.on(), tray_ready) ==
      CloseOutcome::HideToTray) {
    tray.tray_hide_at = now_at + 100ms;
    frame.request_repaint_after(110ms);
  }

  // 2. The main window's id, from the shell's native handle.
  if (!sessions.main_window_id) {
    if (std::optional<std::uint64_t> id = frame.x11_window()) sessions.main_window_id = static_cast<std::uint32_t>(*id);
  }

  // 3. Tray events and the menu model.
  if (tray.tray_state == TrayState::Docked) {
    for (const TrayEvent& e : take_tray_events()) handle_tray_event(e);
    if (!tray.tray_menu_built || now_at - *tray.tray_menu_built >= 2s) {
      publish_tray_menu(build_tray_menu(doc.data ? &*doc.data : nullptr, sessions.sessions, doc.store.unlocked()));
      tray.tray_menu_built = now_at;
      frame.request_repaint_after(2s);
    }
  }

  // 4. Hiding into the tray after a close.
  if (tray.tray_hide_at && sessions.main_window_id) {
    if (now_at >= *tray.tray_hide_at) {
      tray.tray_hide_at.reset();
      tray_hide_main_window();
    } else {
      frame.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*tray.tray_hide_at - now_at));
    }
  }

  // 5. Docking, once per run.
  if (!shot.on() && tray.tray_state == TrayState::NotTried && sessions.main_window_id) {
    tray.tray_state = dock_tray_icon(*sessions.main_window_id, app_logo_image(64), "Calvanesse", waker)
                          ? TrayState::Docked
                          : TrayState::Unavailable;
  }
}

}  // namespace calv
