#include "theme/gui_context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace calv {

GuiContextState& gui_context_state(ImGuiContext* ctx) {
  if (!ctx) ctx = ImGui::GetCurrentContext();
  if (!ctx) {
    thread_local GuiContextState outside;
    return outside;
  }
  // The record hangs on the context's own user slot, which ImGui leaves to the program.
  ImGuiIO& io = ctx->IO;
  if (!io.UserData) {
    auto* made = new GuiContextState();
    io.UserData = made;
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.UserData = made;
    hook.Callback = [](ImGuiContext* gone, ImGuiContextHook* h) {
      delete static_cast<GuiContextState*>(h->UserData);
      gone->IO.UserData = nullptr;
    };
    ImGui::AddContextHook(ctx, &hook);
  }
  return *static_cast<GuiContextState*>(io.UserData);
}

}  // namespace calv
