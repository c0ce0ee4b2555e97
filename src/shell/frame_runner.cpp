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

}  // namespace

void request_frame_repaint() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (std::find(t_repaint_requests.begin(), t_repaint_requests.end(), ctx) == t_repaint_requests.end()) {
    t_repaint_requests.push_back(ctx);
  }
}

bool take_frame_repaint_request() {
  auto it = std::find(t_repaint_requests.begin(), t_repaint_requests.end(), ImGui::GetCurrentContext());
  if (it == t_repaint_requests.end()) return false;
  t_repaint_requests.erase(it);
  return true;
}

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
  ImGui::Render();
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
