// The shell without window or GL, for tests: an ImGui context of a fixed display size,
// a fake clock, frames stepped by the test, viewport commands recorded, screenshots
// supplied by the test. It runs the same frame as the real window.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/waker.hpp"
#include "shell/frame_runner.hpp"
#include "shell/shell_client.hpp"
#include "shell/viewports.hpp"

struct ImGuiContext;

namespace calv {

struct HeadlessOptions {
  Vec2 size{1440, 880};  // points
  float pixels_per_point = 1.0f;
  std::chrono::milliseconds frame_interval{16};  // the fake clock's advance per step
};

class HeadlessShell {
 public:
  // Creates the ImGui context and then the client through `create`.
  HeadlessShell(HeadlessOptions options, const ShellCreateFn& create);
  // Runs the client's on_exit when the test did not end the shell itself, as the window
  // always does, so the client's threads and sessions end with the test.
  ~HeadlessShell();
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  // Advances the fake clock by the frame interval, then runs one frame with these events
  // (after any held from earlier frames). Does nothing once the shell has exited.
  void step(std::vector<InputEvent> events = {});
  // Steps until no held event remains (at most `max` frames).
  void settle(int max = 8);
  // Advances the clock without a frame.
  void advance(std::chrono::milliseconds d) { clock_.advance(d); }

  // A screenshot taken by the test, delivered with the next frame.
  void supply_screenshot(RgbaImage image);
  // Screenshots asked for and not yet supplied.
  int screenshots_requested() const { return screenshots_wanted_; }

  // Every viewport command the client sent, in order.
  const std::vector<ViewportCommand>& commands() const { return commands_; }
  void clear_commands() { commands_.clear(); }
  template <typename C>
  int count_commands() const {
    int n = 0;
    for (const auto& c : commands_) n += std::holds_alternative<C>(c) ? 1 : 0;
    return n;
  }

  // The windows of their own the last frame showed (sessions shown apart), by id; each
  // opens at its asked size and keeps it.
  std::vector<std::uint64_t> viewport_ids() const { return viewports_->ids(); }
  std::optional<std::string> viewport_title(std::uint64_t id) const { return viewports_->title(id); }
  std::optional<Vec2> viewport_size(std::uint64_t id) const { return viewports_->size(id); }
  const FrameInput* viewport_input(std::uint64_t id) const { return viewports_->last_input(id); }
  // Events for the window `id`, carried by its next frame (after any held ones); false when
  // no such window is open. A close request is how a person closes it.
  bool to_viewport(std::uint64_t id, std::vector<InputEvent> events);

  // Whether a frame is due: held events, or a repaint requested for now or earlier.
  bool frame_due() const;
  // The window closed: on_exit has run.
  bool exited() const { return exited_; }
  // Ends as the real window does on SIGTERM: on_exit, no close request.
  void quit();

  FakeClock& clock() { return clock_; }
  Waker& waker() { return *waker_; }
  std::shared_ptr<Waker> waker_handle() { return waker_; }
  ShellClient& client() { return *client_; }
  TextureStore& textures();
  const FrameInput& last_input() const { return runner_->last_input(); }
  double time_now() const { return runner_->time_now(); }
  int frame_count() const { return frames_; }
  std::uint64_t wake_count() const { return waker_->wake_count(); }
  Vec2 size() const { return options_.size; }

 private:
  void make_current();

  HeadlessOptions options_;
  FakeClock clock_;
  std::shared_ptr<Waker> waker_;
  std::unique_ptr<TextureStore> textures_;
  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<FrameRunner> runner_;
  std::unique_ptr<ViewportNative> viewport_native_;
  std::unique_ptr<ViewportSet> viewports_;
  std::unique_ptr<ShellClient> client_;
  std::vector<ViewportCommand> commands_;
  int screenshots_wanted_ = 0;
  bool close_next_ = false;
  bool exited_ = false;
  int frames_ = 0;
};

}  // namespace calv
