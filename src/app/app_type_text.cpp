// The type-text dialog in the frame: drawn while its session is open, and on confirmation the
// text typed into the session key by key.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/dialogs/access_gate.hpp"
#include "base/utf8.hpp"
#include "app/dialogs/type_text.hpp"
#include "ui/widgets.hpp"

namespace calv {

void App::show_type_text() {
  TypeTextState& tt = dialogs.type_text;
  if (!tt.open) return;
  auto close = [&] {
    tt.open = false;
    tt.text.wipe();
    clear_text_edit_state();
  };
  Session* s = find_session(tt.session);
  // Its session has gone: the dialog goes with it, nothing typed.
  if (!s) {
    close();
    return;
  }
  const TypeTextAnswer a = show_type_text_dialog(tt, s->name, drawn.ui_elements);
  if (a.type) {
    const std::size_t count = scalar_count(tt.text.view());
    const std::string name = s->name;
    if (VncSession* v = s->vnc()) v->type_text(tt.text.view());
    s->focus_wanted = true;
    close();
    set_status(fmt::format("{} caractère(s) tapé(s) dans {}", count, name), StatusKind::Info);
  } else if (a.cancel) {
    close();
  }
}

}  // namespace calv
