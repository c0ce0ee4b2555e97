// The windows of their own that a frame shows beside the main one (sessions shown apart).
// Each has its own GUI context around the main context's font atlas, its own input (events
// routed to it by the window they happened in, made into frames by its own pipeline) and,
// in the real shell, its own SDL window drawn through the one GL context. Its frame runs
// nested in the main frame, when the client asks for it; a window that a frame does not ask
// for closes at the end of that frame.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/waker.hpp"
#include "shell/imgui_input.hpp"
#include "shell/input_pipeline.hpp"
#include "shell/shell_client.hpp"

struct ImGuiContext;
struct ImDrawData;

namespace calv {

// The native side: the real shell opens SDL windows, the headless one only keeps sizes.
class ViewportNative {
 public:
  virtual ~ViewportNative() = default;
  // Opens the window; its handle, 0 when it could not be opened.
  virtual std::uintptr_t open(const ViewportSpec& spec) = 0;
  virtual void set_title(std::uintptr_t handle, const std::string& title) = 0;
  // The inner size in points and the pixels per point of its drawing.
  virtual std::pair<Vec2, float> measure(std::uintptr_t handle) = 0;
  virtual std::optional<std::uint64_t> x11_window(std::uintptr_t handle) = 0;
  virtual void close(std::uintptr_t handle) = 0;
};

class ViewportSet final : public ViewportHost {
 public:
  ViewportSet(ViewportNative& native, Waker& waker, TextureStore& textures, bool headless,
              std::function<double()> time_now);
  ~ViewportSet() override;
  ViewportSet(const ViewportSet&) = delete;
  ViewportSet& operator=(const ViewportSet&) = delete;

  void show(const ViewportSpec& spec, const ViewportBody& body) override;

  // Around the main frame: what was not shown in between closes at its end.
  void begin_frame();
  void end_frame();
  // Closes every window (the shell ends), their contexts with them.
  void close_all();

  // An event for the window with that handle; false when no open window has it.
  bool push(std::uintptr_t handle, InputEvent e);
  // An event for the window `id`; false when it is not open.
  bool push_to(std::uint64_t id, InputEvent e);
  // Events wait for one of the windows.
  bool has_pending() const;

  struct Shown {
    std::uintptr_t handle = 0;
    ImDrawData* draw_data = nullptr;  // valid until the window's next frame
  };
  // The windows shown in the last frame, to draw.
  std::vector<Shown> shown() const;

  // What tests read: the open windows, their titles and their last frame's input.
  std::vector<std::uint64_t> ids() const;
  std::optional<std::string> title(std::uint64_t id) const;
  std::optional<Vec2> size(std::uint64_t id) const;
  const FrameInput* last_input(std::uint64_t id) const;

 private:
  struct Viewport {
    std::uintptr_t handle = 0;
    std::string title;
    ImGuiContext* ctx = nullptr;
    std::vector<InputEvent> collected;
    InputPipeline pipeline;
    ImGuiInputApplier applier;
    std::optional<std::uint64_t> x11_window;
    std::optional<double> last_time;
    FrameInput last_input;
    Vec2 size;
    ImDrawData* draw_data = nullptr;
    bool shown = false;
  };
  Viewport* open_viewport(const ViewportSpec& spec);
  void close_viewport(Viewport& v);

  ViewportNative& native_;
  Waker& waker_;
  TextureStore& textures_;
  bool headless_;
  std::function<double()> time_now_;
  std::map<std::uint64_t, std::unique_ptr<Viewport>> open_;
};

}  // namespace calv
