// Hands a frame's input to ImGui 1.86's io (state per frame: key and button arrays, pointer
// position, wheel, characters). We do not use the SDL backend's NewFrame: it polls the
// mouse itself and would overwrite injected input.
#pragma once

#include <vector>

#include "shell/frame_input.hpp"

struct ImGuiIO;

namespace calv {

// Key map, backend flags and no .ini file of ImGui's own (the shell keeps that memory).
void init_imgui_io(ImGuiIO& io);

class ImGuiInputApplier {
 public:
  void apply(const FrameInput& input, ImGuiIO& io);

 private:
  // Keys pressed and released within one frame: ImGui sees them down for that frame and
  // released at the start of the next.
  std::vector<int> held_releases_;
};

}  // namespace calv
