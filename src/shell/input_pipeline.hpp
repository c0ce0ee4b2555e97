// Turns the stream of input events into frames.
//
// ImGui 1.86 sees the pointer buttons as one state per frame, so a press and its release
// in the same frame would never show as a click to its widgets. The pipeline therefore
// ends a frame's events before the second change of any button (and before a move that
// follows a press or a release, so each is seen where it happened, and before a change of the
// modifiers that follows a press, so that Ctrl+A is seen with Ctrl); the rest waits for
// the next frame, which the shell runs at once. The input queries and ImGui thus agree on the frame
// in which every click happens.
//
// It also decides which releases are clicks: pressed and released within a short
// distance and time (a drag or a long hold is not a click), and counts double clicks.
// The keyboard focus has no say in it: a press keeps the pointer on the window until its
// release, as ImGui assumes. A press whose release was lost is preceded by a release that
// is not a click, so that ImGui and the queries both see a new press.
//
// A Tab moves the keyboard to the next field over the following frame, and that field reads
// no characters in the frame it becomes active: the keys and text that follow a Tab wait out
// that frame and reach the new field in the one after, however fast they came. The same
// wait is asked from inside a frame when code moves the keyboard itself (a field focused as
// a dialog opens, a field that gives the keyboard back after Enter): `hold_next_frame`.
#pragma once

#include <array>
#include <deque>
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/frame_input.hpp"

namespace calv {

struct ClickRules {
  float max_distance = 6.0f;      // points the pointer may travel between press and release
  double max_duration = 0.8;      // seconds a click may be held
  double double_click_time = 0.3; // seconds between the presses of a double click
};

class InputPipeline {
 public:
  explicit InputPipeline(ClickRules rules = {}) : rules_(rules) {}

  void push(InputEvent e) { queue_.push_back(std::move(e)); }
  template <typename It>
  void push(It first, It last) {
    for (; first != last; ++first) queue_.push_back(std::move(*first));
  }

  // The next frame's input: as many queued events as one frame can show, with clicks
  // marked, and the state after them.
  FrameInput take_frame(double time, float delta_time, Vec2 screen_size, float pixels_per_point);

  // Events still waiting for a later frame.
  bool has_pending() const { return !queue_.empty(); }

  // The keyboard is moving to another field: the next frame carries no event, so that what
  // is typed meanwhile reaches the field once it has the keyboard. A few frames in a row at
  // most, whoever keeps asking, so that input can never be held for good.
  void hold_next_frame();

 private:
  void track(InputEvent& e, FrameInput& frame);

  ClickRules rules_;
  std::deque<InputEvent> queue_;
  // State carried between frames.
  std::optional<Vec2> pointer_;
  std::array<bool, kPointerButtonCount> down_{};
  Modifiers mods_;
  bool focused_ = true;
  // A Tab went out in the last frame, or a frame asked for the wait: the next frame waits
  // while the focus moves.
  bool focus_moving_ = false;
  int frames_held_ = 0;  // frames in a row that carried nothing while the focus moved
  std::vector<std::int64_t> fingers_;
  struct ButtonTrack {
    Vec2 press_pos;
    double press_time = 0;
    bool moved_far = false;
    // The last click: its press time and position and its count, for double clicks.
    std::optional<double> last_click_press;
    Vec2 last_click_pos;
    int last_count = 0;
  };
  std::array<ButtonTrack, kPointerButtonCount> track_{};
};

// The input of the frame being run in the current GUI context, or null outside a frame.
const FrameInput* current_frame_input();
// Set by the shell around ShellClient::update, in the context the frame runs in.
void set_current_frame_input(const FrameInput* input);

}  // namespace calv
