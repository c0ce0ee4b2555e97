#include "ui/widget_context.hpp"

#include "theme/gui_context.hpp"

namespace calv {

WidgetContextState& widget_context() {
  GuiContextState& gui = gui_context_state();
  if (!gui.widgets) gui.widgets = std::make_shared<WidgetContextState>();
  return *gui.widgets;
}

}  // namespace calv
