// The contract between the GUI shell (real window or headless twin) and the program it
// drives: the client is created once the GUI context exists, updated once per frame and
// told when the window closes. Within a frame it talks back to the shell only through
// ShellFrame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/waker.hpp"
#include "shell/frame_input.hpp"
#include "shell/rgba_image.hpp"
#include "shell/textures.hpp"

namespace calv {

namespace vc {
// Let the window close (goes through the next frame as a close request).
struct Close {};
// Refuse the close request of this frame.
struct CancelClose {};
struct Minimize {};
struct Fullscreen {
  bool on = false;
};
// Raise and focus the window.
struct Focus {};
// Read the window back after this frame is drawn; the picture arrives with the next
// frame's input (ev::Screenshot).
struct Screenshot {};
}  // namespace vc

using ViewportCommand =
    std::variant<vc::Close, vc::CancelClose, vc::Minimize, vc::Fullscreen, vc::Focus, vc::Screenshot>;

class ShellFrame;

// A window of its own beside the main one (a session shown apart): the same window from
// frame to frame as long as its id is shown in every frame.
struct ViewportSpec {
  std::uint64_t id = 0;
  std::string title;
  Vec2 inner_size{960, 600};      // points, when the window opens
  Vec2 min_inner_size{320, 200};  // points
};
// The content of such a window for one frame, drawn in the window's own GUI context; its
// ShellFrame carries that window's input (a close request among it) and X11 id.
using ViewportBody = std::function<void(ShellFrame&)>;

class ViewportHost {
 public:
  virtual ~ViewportHost() = default;
  // Runs one frame of the window `spec.id` now, opening it the first time. A window that
  // a frame does not show closes at the end of that frame.
  virtual void show(const ViewportSpec& spec, const ViewportBody& body) = 0;
};

// What a frame may ask of the shell. Built by the shell for each frame.
class ShellFrame {
 public:
  ShellFrame(FrameInput& input, Waker& waker, TextureStore& textures,
             std::optional<std::uint64_t> x11_window, bool headless)
      : input_(input), waker_(waker), textures_(textures), x11_window_(x11_window),
        headless_(headless) {}

  const FrameInput& input() const { return input_; }
  void send(ViewportCommand cmd) { commands_.push_back(std::move(cmd)); }
  const std::vector<ViewportCommand>& commands() const { return commands_; }

  Waker& waker() { return waker_; }
  void request_repaint() { waker_.request_repaint(); }
  void request_repaint_after(std::chrono::milliseconds d) { waker_.request_repaint_after(d); }
  void request_repaint_within(std::chrono::milliseconds d) { waker_.request_repaint_within(d); }

  // Upload or replace named RGBA textures for ImGui::Image.
  TextureStore& textures() { return textures_; }

  // The main window's X11 id; absent headless or on Wayland.
  std::optional<std::uint64_t> x11_window() const { return x11_window_; }
  bool headless() const { return headless_; }

  // Runs `fn` after this frame is rendered and before the next begins, with the GUI
  // context current: the only moment ImGui's font atlas may change (fonts for a new zoom
  // factor). The shell rebuilds the font texture when the atlas changed.
  void between_frames(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
  std::vector<std::function<void()>> take_deferred() { return std::move(deferred_); }

  // Shows one window of its own within this frame (see ViewportHost); nothing where the
  // shell has none to offer.
  void show_viewport(const ViewportSpec& spec, const ViewportBody& body) {
    if (viewports_) viewports_->show(spec, body);
  }
  void set_viewports(ViewportHost* host) { viewports_ = host; }

  // Screenshots delivered with this frame's input, in the order received.
  std::vector<std::shared_ptr<const RgbaImage>> screenshots() const;
  // Whether the window was asked to close in this frame.
  bool close_requested() const;

 private:
  FrameInput& input_;
  Waker& waker_;
  TextureStore& textures_;
  std::optional<std::uint64_t> x11_window_;
  bool headless_;
  ViewportHost* viewports_ = nullptr;
  std::vector<ViewportCommand> commands_;
  std::vector<std::function<void()>> deferred_;
};

class ShellClient {
 public:
  virtual ~ShellClient() = default;
  // Runs before each frame, after the window's own events are collected: injects extra
  // events (the AI's virtual pointer and keyboard) into the same input.
  virtual void raw_input_hook(FrameInput&) {}
  // Called, before update, for every screenshot delivered with this frame.
  virtual void on_screenshot(const std::shared_ptr<const RgbaImage>&) {}
  // One frame; ImGui's NewFrame has run, Render runs after.
  virtual void update(ShellFrame& frame) = 0;
  // The shell's periodic save hook, at auto_save_interval.
  virtual void save() {}
  // Once, after the last frame, before the GUI context goes away.
  virtual void on_exit() {}
  // Red, green, blue, alpha in 0..1.
  virtual std::array<float, 4> clear_color() const { return {0.f, 0.f, 0.f, 1.f}; }
  virtual std::chrono::milliseconds auto_save_interval() const { return std::chrono::seconds(30); }
  // Keep ImGui's own memory (window positions, table columns) between runs.
  virtual bool persist_gui_memory() const { return true; }
};

// What the creation callback receives: the GUI context is current when it runs.
struct ShellCreateContext {
  std::shared_ptr<Waker> waker;
  TextureStore* textures = nullptr;
  std::optional<std::uint64_t> x11_window;
  bool headless = false;
};

using ShellCreateFn = std::function<std::unique_ptr<ShellClient>(ShellCreateContext&)>;

}  // namespace calv
