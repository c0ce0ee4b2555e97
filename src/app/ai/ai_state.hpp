// AI control: whether it is on, and the queue of the AI's virtual input. The AI's pointer and
// keyboard enter the frame through the window shell's raw-input hook, one batch per frame, into
// the same input the person's events use. The control server that fills the queue comes with
// the AI control work.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "shell/frame_input.hpp"

namespace calv {

// One queued item of the AI's virtual input.
struct AiInputItem {
  bool for_session = false;  // false: a batch of interface events
  std::uint64_t session = 0;
  std::string bytes;               // for a session: what goes to its input
  std::vector<InputEvent> events;  // a batch: pointer and keyboard events for the window
};

struct AiState {
  bool ai_enabled = false;
  std::deque<AiInputItem> ai_input;
  bool ai_frame = false;  // this frame's input came from the AI
};

// Moves the next batch of interface events from the queue to the end of `input` and marks the
// frame as the AI's. Items for a session met on the way are dropped: no session is open
// before session launching exists, which will hand them to their session here. Returns
// whether items are left for the next frames.
bool take_ai_input(AiState& ai, FrameInput& input);

}  // namespace calv
