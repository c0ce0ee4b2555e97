#include "app/ai/ai_state.hpp"

namespace calv {

bool take_ai_input(AiState& ai, FrameInput& input) {
  // One batch per frame: a click and the next move must not merge into one frame's state.
  ai.ai_frame = false;
  while (!ai.ai_input.empty()) {
    AiInputItem item = std::move(ai.ai_input.front());
    ai.ai_input.pop_front();
    if (item.for_session) continue;
    for (InputEvent& e : item.events) input.events.push_back(std::move(e));
    input.from_ai = true;
    ai.ai_frame = true;
    break;
  }
  return !ai.ai_input.empty();
}

}  // namespace calv
