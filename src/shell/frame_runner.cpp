#include "shell/frame_runner.hpp"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "shell/frame_repaint.hpp"

namespace calv {

namespace {

// The contexts with a pending request. A context is only used on the thread that runs its
// frames, so the list is the thread's own.
thread_local std::vector<ImGuiContext*> t_repaint_requests;
thread_local std::vector<ImGuiContext*> t_hold_requests;

bool take_request(std::vector<ImGuiContext*>& list) {
  auto it = std::find(list.begin(), list.end(), ImGui::GetCurrentContext());
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}
void add_request(std::vector<ImGuiContext*>& list) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (std::find(list.begin(), list.end(), ctx) == list.end()) list.push_back(ctx);
}

}  // namespace

void request_frame_repaint() { add_request(t_repaint_requests); }
bool take_frame_repaint_request() { return take_request(t_repaint_requests); }
void request_typing_hold() { add_request(t_hold_requests); }
bool take_typing_hold_request() { return take_request(t_hold_requests); }

FrameRunner::FrameRunner(const Clock& clock, Waker& waker, TextureStore& textures, bool headless)
    : clock_(clock), waker_(waker), textures_(textures), headless_(headless),
      origin_(clock.now_mono()) {}

double FrameRunner::time_now() const {
  return std::chrono::duration<double>(clock_.now_mono() - origin_).count();
}

FrameOutcome FrameRunner::run(Vec2 screen_size, float pixels_per_point) {
  Clock::Mono now = clock_.now_mono();
  waker_.begin_frame(now);
  double time = std::chrono::duration<double>(now - origin_).count();
  float dt = last_time_ ? static_cast<float>(time - *last_time_) : 1.0f / 60.0f;
  if (dt <= 0) dt = 1e-4f;
  last_time_ = time;

  // The hook sees the window's own events and may add its own after them.
  FrameInput raw;
  raw.events = std::move(collected_);
  collected_.clear();
  raw.time = time;
  raw.input_held = pipeline_.has_pending();
  if (client_) client_->raw_input_hook(raw);
  pipeline_.push(raw.events.begin(), raw.events.end());
  FrameInput input = pipeline_.take_frame(time, dt, screen_size, pixels_per_point);
  input.from_ai = raw.from_ai;
  // Events held for a later frame must not wait for the next outside event.
  if (pipeline_.has_pending()) waker_.request_repaint();

  ImGuiIO& io = ImGui::GetIO();
  applier_.apply(input, io);

  FrameOutcome out;
  ShellFrame frame(input, waker_, textures_, x11_window_, headless_);
  out.close_requested = frame.close_requested();
  frame.set_viewports(viewports_);
  if (viewports_) viewports_->begin_frame();

  ImGui::NewFrame();
  set_current_frame_input(&input);
  if (client_) {
    for (const auto& shot : frame.screenshots()) client_->on_screenshot(shot);
    client_->update(frame);
  }
  set_current_frame_input(nullptr);
  // What changed after it was drawn must reach the screen before the next click, or the
  // picture shows a layout that the input no longer meets.
  if (take_frame_repaint_request()) waker_.request_repaint();
  if (take_typing_hold_request()) {
    pipeline_.hold_next_frame();
    waker_.request_repaint();
  }
  ImGui::Render();
  if (viewports_) viewports_->end_frame();
  for (auto& fn : frame.take_deferred()) fn();

  out.commands = frame.commands();
  for (const auto& c : out.commands) {
    if (std::holds_alternative<vc::CancelClose>(c)) out.close_cancelled = true;
    if (std::holds_alternative<vc::Screenshot>(c)) out.wants_screenshot = true;
  }
  last_input_ = std::move(input);
  return out;
}

}  // namespace calv
