#include "app/ai/ai_state.hpp"

namespace calv {

bool take_ai_input(AiState& ai, FrameInput& input) {
  // The last batch is not through yet (the shell gives a press and its release a frame each):
  // this frame carries the rest of it, and what follows waits.
  if (input.input_held) {
    input.from_ai = ai.ai_frame;
    return !ai.ai_input.empty();
  }
  // One batch per frame: a click and the next move must not merge into one frame's state.
  ai.ai_frame = false;
  while (!ai.ai_input.empty()) {
    AiInputItem item = std::move(ai.ai_input.front());
    ai.ai_input.pop_front();
    if (item.is_reply) {
      (void)item.reply.send(std::move(item.value));  // the client may have gone: dropped
      continue;
    }
    // The shell derives the frame's modifiers from the key events themselves, and times
    // clicks by their buttons' stamps: the AI's are stamped with the time of the frame that
    // takes their batch, so two clicks seconds apart never make a double click, and a press
    // and its release given in one batch make a click however long the frames between take.
    for (InputEvent& e : item.events) {
      if (auto* b = std::get_if<ev::PointerButtonEvent>(&e)) b->time = input.time;
      input.events.push_back(std::move(e));
    }
    input.from_ai = true;
    ai.ai_frame = true;
    break;
  }
  return !ai.ai_input.empty();
}

}  // namespace calv
