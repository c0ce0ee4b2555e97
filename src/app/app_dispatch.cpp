// The dispatcher: the one place where the panels' actions change the App's state. A
// dispatch that changes the entries or their order marks the entry indexes stale.
#include <type_traits>
#include <variant>

#include "app/app.hpp"

namespace calv {

void App::dispatch(const Action& action) {
  if (apply_layout_action(action)) return;
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::SelectEntry>) {
          if (!doc.data || !doc.entries.find(*doc.data, a.id)) return;
          nav.selected = a.id;
          nav.password_revealed = false;
        } else if constexpr (std::is_same_v<T, act::ToggleFolderExpanded>) {
          if (!doc.data) return;
          if (!nav.expanded.erase(a.id)) nav.expanded.insert(a.id);
        } else if constexpr (std::is_same_v<T, act::ShowTab>) {
          if (a.view.kind == MainView::Kind::Session) {
            Session* s = find_session(a.view.session);
            if (!s) return;
            nav.main_view = a.view;
            show_session_in_pane(s->id);
            s->focus_wanted = true;
          } else {
            nav.main_view = a.view;
          }
        } else if constexpr (std::is_same_v<T, act::CloseTab>) {
          if (a.view.kind == MainView::Kind::Log) {
            nav.log_tab_shown = false;
            if (nav.main_view == a.view) nav.main_view = MainView::home();
          } else if (a.view.kind == MainView::Kind::Session) {
            const bool was_shown = nav.main_view == a.view;
            close_session(a.view.session);
            after_session_closed(a.view.session);
            if (was_shown)
              nav.main_view = sessions.sessions.empty() ? MainView::home()
                                                        : MainView::of_session(sessions.sessions.back()->id);
          }
        } else if constexpr (std::is_same_v<T, act::LockVault>) {
          lock_vault();
        }
      },
      action);
}

}  // namespace calv
