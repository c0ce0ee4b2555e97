// AI control: whether it is on, the control server once it was first switched on, the queue
// of the AI's virtual input with the replies waiting behind it, the AI's visible pointer and
// the callers the person accepted. The AI's pointer and keyboard enter the frame through the
// window shell's raw-input hook, one batch per frame, into the same input the person's events
// use.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/control_server.hpp"
#include "base/clock.hpp"
#include "shell/frame_input.hpp"

namespace calv {

// One queued item of the AI's virtual input: a batch of interface events injected together
// into one frame, or a reply sent once the batches before it have been injected.
struct AiInputItem {
  std::vector<InputEvent> events;  // a batch (possibly empty)
  bool is_reply = false;
  OneShotSender<AiJson> reply;  // with is_reply
  AiJson value;

  static AiInputItem batch(std::vector<InputEvent> events) {
    AiInputItem item;
    item.events = std::move(events);
    return item;
  }
  static AiInputItem deferred_reply(OneShotSender<AiJson> reply, AiJson value) {
    AiInputItem item;
    item.is_reply = true;
    item.reply = std::move(reply);
    item.value = std::move(value);
    return item;
  }
};

struct AiState {
  bool ai_enabled = false;  // the ribbon switch's state
  std::deque<AiInputItem> ai_input;
  bool ai_frame = false;  // this frame's input came from the AI
  // Present from the first switch-on to the end of the process.
  std::shared_ptr<ControlServer> control_server;
  // Where "ai-control.json" goes; none without a configuration folder.
  std::optional<std::filesystem::path> discovery_path;
  // The AI's virtual pointer, in points, and when the last AI request was taken.
  std::optional<Vec2> ai_pointer;
  std::optional<Clock::Mono> last_ai_request;
  // app_screenshot requests waiting for the next window picture, in arrival order.
  std::vector<OneShotSender<AiJson>> pending_screenshots;
  // Caller keys the person accepted since AI control was last switched on.
  std::set<std::string> ai_accepted_keys;
};

// Sends the deferred replies at the head of the queue, then moves the next batch of interface
// events to the end of `input` and marks the frame as the AI's: one batch per frame, and none
// while the shell still holds events of the last one for frames of their own (such a frame
// carries the AI's events and stays the AI's). A reply thus goes once every event before it
// has been through a frame. Returns whether items are left for the next frames.
bool take_ai_input(AiState& ai, FrameInput& input);

}  // namespace calv
