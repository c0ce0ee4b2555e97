/*
 * Runs the GUI frames of secondary windows nested inside the main frame. The caller brackets the
 * main frame with begin_frame and end_frame; in between, show opens a window on first use, turns
 * the events routed by push or push_to into one frame input, runs the body in the window's own
 * context and keeps the draw data that shown hands out. The windows live in one map keyed by the
 * spec's id, and show leaves the caller's context current again.
 */
#include "shell/viewports.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/frame_repaint.hpp"
#include "theme/fonts.hpp"
#include "theme/gui_context.hpp"
#include "theme/theme.hpp"

namespace calv {

namespace {

// The current GUI context and its frame input are put back however the body returns.
struct ContextReturn {
  ImGuiContext* ctx;
  ~ContextReturn() { ImGui::SetCurrentContext(ctx); }
};

}  // namespace

ViewportSet::ViewportSet(ViewportNative& native, Waker& waker, TextureStore& textures, bool headless,
                         std::function<double()> time_now)
    : native_(native), waker_(waker), textures_(textures), headless_(headless), time_now_(std::move(time_now)) {}

ViewportSet::~ViewportSet() { close_all(); }

ViewportSet::Viewport* ViewportSet::open_viewport(const ViewportSpec& spec) {
  const std::uintptr_t handle = native_.open(spec);
  if (handle == 0) return nullptr;
  auto v = std::make_unique<Viewport>();
  v->handle = handle;
  v->title = spec.title;
  v->x11_window = native_.x11_window(handle);
  // Around the main context's atlas: the fonts are rasterised once for every window.
  ImGuiIO& main_io = ImGui::GetIO();
  v->ctx = ImGui::CreateContext(main_io.Fonts);
  // Reached through the new context itself, because ImGui::GetIO() still means the main one:
  // CreateContext leaves an already current context in place.
  ImGuiIO& io = v->ctx->IO;
  init_imgui_io(io);
  // Drawn by the main context's renderer, which handles large draw lists.
  io.BackendFlags |= main_io.BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset;
  io.BackendPlatformName = main_io.BackendPlatformName;
  io.SetClipboardTextFn = main_io.SetClipboardTextFn;
  io.GetClipboardTextFn = main_io.GetClipboardTextFn;
  io.ClipboardUserData = main_io.ClipboardUserData;
  Viewport* made = v.get();
  open_[spec.id] = std::move(v);
  return made;
}

// Frees the context and the native window but leaves the map entry, which the caller must erase.
// The reset pointer keeps the context from being destroyed twice.
void ViewportSet::close_viewport(Viewport& v) {
  if (v.ctx) ImGui::DestroyContext(v.ctx);
  v.ctx = nullptr;
  native_.close(v.handle);
}

void ViewportSet::show(const ViewportSpec& spec, const ViewportBody& body) {
  ImGuiContext* main = ImGui::GetCurrentContext();
  if (!main) return;
  auto it = open_.find(spec.id);
  // A failed open adds no entry, so the next show of the same id tries again.
  Viewport* v = it != open_.end() ? it->second.get() : open_viewport(spec);
  if (!v || v->shown) return;  // one frame per window and frame
  // Set before the body runs, so a nested show of the same id returns at once; it also keeps
  // end_frame from closing the window.
  v->shown = true;
  if (v->title != spec.title) {
    v->title = spec.title;
    native_.set_title(v->handle, v->title);
  }
  const auto [size, ppp] = native_.measure(v->handle);
  v->size = size;
  const double time = time_now_();
  // A first frame has no earlier time and counts as 1/60 s. ImGui needs a positive step: times
  // 10.000 then 10.016 give 0.016, while the same time twice gives 0 and becomes 0.0001.
  float dt = v->last_time ? static_cast<float>(time - *v->last_time) : 1.0f / 60.0f;
  if (dt <= 0) dt = 1e-4f;
  v->last_time = time;
  v->pipeline.push(v->collected.begin(), v->collected.end());
  v->collected.clear();
  FrameInput input = v->pipeline.take_frame(time, dt, size, ppp);
  // As in the main window: what waits is for the next frame, and a frame that took input is
  // followed by one without (a popup opened, hover settled, a close carried out) rather than
  // left to whatever wakes the loop next.
  if (v->pipeline.has_pending() || !input.events.empty()) waker_.request_repaint();

  const float display_scale = gui_context_state(main).display_scale;
  ContextReturn back{main};
  ImGui::SetCurrentContext(v->ctx);
  share_installed_fonts(main, v->ctx);
  set_display_scale(display_scale);
  v->applier.apply(input, ImGui::GetIO());
  ShellFrame frame(input, waker_, textures_, v->x11_window, headless_);
  ImGui::NewFrame();
  // Points at a local, so it is cleared after the body, before the input is moved into last_input.
  set_current_frame_input(&input);
  body(frame);
  set_current_frame_input(nullptr);
  if (take_frame_repaint_request()) waker_.request_repaint();
  if (take_typing_hold_request()) {
    v->pipeline.hold_next_frame();
    waker_.request_repaint();
  }
  ImGui::Render();
  // Owned by the window's context, so it also ends when the window closes: what shown() lists must
  // be drawn before that.
  v->draw_data = ImGui::GetDrawData();
  v->last_input = std::move(input);
}

// Clears the marks of the previous frame. Without this show would return early for every open
// window and end_frame would close none.
void ViewportSet::begin_frame() {
  for (auto& [id, v] : open_) v->shown = false;
}

void ViewportSet::end_frame() {
  for (auto it = open_.begin(); it != open_.end();) {
    if (it->second->shown) {
      ++it;
      continue;
    }
    close_viewport(*it->second);
    it = open_.erase(it);
  }
}

void ViewportSet::close_all() {
  for (auto& [id, v] : open_) close_viewport(*v);
  // With the map empty, a later call such as the destructor's finds nothing to close.
  open_.clear();
}

bool ViewportSet::push(std::uintptr_t handle, InputEvent e) {
  for (auto& [id, v] : open_)
    if (v->handle == handle) {
      v->collected.push_back(std::move(e));
      return true;
    }
  return false;
}

bool ViewportSet::push_to(std::uint64_t id, InputEvent e) {
  auto it = open_.find(id);
  if (it == open_.end()) return false;
  it->second->collected.push_back(std::move(e));
  return true;
}

bool ViewportSet::has_pending() const {
  for (const auto& [id, v] : open_)
    if (!v->collected.empty() || v->pipeline.has_pending()) return true;
  return false;
}

std::vector<ViewportSet::Shown> ViewportSet::shown() const {
  std::vector<Shown> out;
  // A window whose first frame has not reached Render yet is marked shown but has no draw data.
  for (const auto& [id, v] : open_)
    if (v->shown && v->draw_data) out.push_back(Shown{v->handle, v->draw_data});
  return out;
}

std::vector<std::uint64_t> ViewportSet::ids() const {
  std::vector<std::uint64_t> out;
  for (const auto& [id, v] : open_) out.push_back(id);
  return out;
}

std::optional<std::string> ViewportSet::title(std::uint64_t id) const {
  auto it = open_.find(id);
  if (it == open_.end()) return std::nullopt;
  return it->second->title;
}

std::optional<Vec2> ViewportSet::size(std::uint64_t id) const {
  auto it = open_.find(id);
  if (it == open_.end()) return std::nullopt;
  return it->second->size;
}

// The pointer leads into the window's entry: the next show overwrites what it points to, and
// closing the window ends it.
const FrameInput* ViewportSet::last_input(std::uint64_t id) const {
  auto it = open_.find(id);
  return it == open_.end() ? nullptr : &it->second->last_input;
}

}  // namespace calv
