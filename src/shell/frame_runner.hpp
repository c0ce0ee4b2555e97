// One frame, the same in the real window and in the headless twin: input collected by the
// shell → raw-input hook → frame split and click marking → ImGui io → NewFrame → client
// update → Render. Drawing the result (or not) is the caller's business.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/clock.hpp"
#include "base/waker.hpp"
#include "shell/imgui_input.hpp"
#include "shell/input_pipeline.hpp"
#include "shell/shell_client.hpp"
#include "shell/viewports.hpp"

namespace calv {

struct FrameOutcome {
  std::vector<ViewportCommand> commands;
  bool close_requested = false;  // this frame's input asked to close
  bool close_cancelled = false;  // and the client refused
  bool wants_screenshot = false;
};

class FrameRunner {
 public:
  FrameRunner(const Clock& clock, Waker& waker, TextureStore& textures, bool headless);

  void set_client(ShellClient* client) { client_ = client; }
  void set_x11_window(std::optional<std::uint64_t> id) { x11_window_ = id; }
  // The windows of their own the frames may show (none by default).
  void set_viewports(ViewportSet* viewports) { viewports_ = viewports; }

  // Events for the next frame, in order.
  void push(InputEvent&& e) { collected_.push_back(std::move(e)); }
  void push(const InputEvent& e) { collected_.push_back(e); }
  // Whether a frame is needed now: input collected, a held event waiting or a repaint due.
  bool frame_needed(Clock::Mono now) const {
    return !collected_.empty() || pipeline_.has_pending() || waker_.due(now) ||
           (viewports_ && viewports_->has_pending());
  }

  // Runs one frame (the ImGui context must be current and its fonts built).
  FrameOutcome run(Vec2 screen_size, float pixels_per_point);

  // Seconds since the runner started, on its clock.
  double time_now() const;
  const FrameInput& last_input() const { return last_input_; }

 private:
  const Clock& clock_;
  Waker& waker_;
  TextureStore& textures_;
  bool headless_;
  ShellClient* client_ = nullptr;
  std::optional<std::uint64_t> x11_window_;
  ViewportSet* viewports_ = nullptr;
  Clock::Mono origin_;
  std::optional<double> last_time_;
  std::vector<InputEvent> collected_;
  InputPipeline pipeline_;
  ImGuiInputApplier applier_;
  FrameInput last_input_;
};

}  // namespace calv
