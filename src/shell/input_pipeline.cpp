#include "shell/input_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "theme/gui_context.hpp"

namespace calv {

namespace {

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

const FrameInput* current_frame_input() { return gui_context_state().input; }
void set_current_frame_input(const FrameInput* input) { gui_context_state().input = input; }

FrameInput InputPipeline::take_frame(double time, float delta_time, Vec2 screen_size,
                                     float pixels_per_point) {
  FrameInput frame;
  frame.time = time;
  frame.delta_time = delta_time;
  frame.screen_size = screen_size;
  frame.pixels_per_point = pixels_per_point;

  std::array<bool, kPointerButtonCount> changed{};
  bool pressed_in_frame = false;
  bool released_in_frame = false;
  bool key_pressed_in_frame = false;
  bool tab_in_frame = false;
  // The frame in which the field after a Tab takes the keyboard carries nothing: ImGui moves
  // the focus in the frame after the Tab, and a field ignores the characters of the frame in
  // which it becomes active, so a key typed right after Tab would be lost.
  const bool focus_moving = std::exchange(focus_moving_, false);
  frames_held_ = focus_moving ? frames_held_ + 1 : 0;
  while (!focus_moving && !queue_.empty()) {
    InputEvent& e = queue_.front();
    if (auto* b = std::get_if<ev::PointerButtonEvent>(&e)) {
      int i = static_cast<int>(b->button);
      if (i < 0 || i >= kPointerButtonCount) {  // unknown button: drop it
        queue_.pop_front();
        continue;
      }
      if (changed[i]) break;
      changed[i] = true;
      if (b->pressed && down_[i]) {
        // A press while the button is still held: its release never reached the window
        // (another client broke the pointer grab). The press must be a new press for ImGui
        // too, which sees only the frame's state: release the button first, in this frame,
        // without a click, and leave the press for the next one.
        ev::PointerButtonEvent release = *b;
        release.pressed = false;
        release.pos = pointer_.value_or(b->pos);
        release.is_click = false;
        release.click_count = 0;
        down_[i] = false;
        track_[i].last_click_press.reset();
        track_[i].last_count = 0;
        frame.events.emplace_back(release);
        break;
      }
      if (b->pressed) pressed_in_frame = true;
      else released_in_frame = true;
    } else if (std::holds_alternative<ev::PointerMoved>(e) ||
               std::holds_alternative<ev::PointerGone>(e)) {
      // A press or a release is seen where it happened: the pointer moving on after it
      // waits for the next frame (a double click's widget is the one under its release).
      if (pressed_in_frame || released_in_frame) break;
    } else if (auto* k = std::get_if<ev::KeyEvent>(&e)) {
      // The modifiers are one state per frame too: a key pressed with Ctrl must be seen in
      // a frame where Ctrl is still down, though Ctrl's release follows at once (xdotool's
      // "key ctrl+a", a fast hand). A modifier key's own event (no key of ours) that changes
      // them after a press waits; presses that carry modifiers of their own stay together,
      // the shortcuts reading each press with its own.
      if ((pressed_in_frame || key_pressed_in_frame) && k->key == Key::Unknown && !(k->mods == mods_)) break;
      // Keys typed after a Tab belong to the field the Tab moves to: they wait for it.
      if (tab_in_frame && k->pressed && k->key != Key::Unknown) break;
      if (k->pressed && k->key != Key::Unknown) key_pressed_in_frame = true;
      if (k->pressed && k->key == Key::Tab) tab_in_frame = true;
    } else if (std::holds_alternative<ev::Text>(e)) {
      if (tab_in_frame) break;
    }
    track(e, frame);
    frame.events.push_back(std::move(e));
    queue_.pop_front();
  }

  if (tab_in_frame) focus_moving_ = true;

  frame.pointer_pos = pointer_;
  frame.buttons_down = down_;
  frame.modifiers = mods_;
  frame.focused = focused_;
  frame.fingers_down = static_cast<int>(fingers_.size());
  return frame;
}

void InputPipeline::hold_next_frame() {
  constexpr int kMostFramesHeld = 3;
  if (frames_held_ < kMostFramesHeld) focus_moving_ = true;
}

void InputPipeline::track(InputEvent& e, FrameInput&) {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ev::PointerMoved>) {
          pointer_ = v.pos;
          for (int i = 0; i < kPointerButtonCount; ++i) {
            if (down_[i] && distance(v.pos, track_[i].press_pos) > rules_.max_distance) {
              track_[i].moved_far = true;
            }
          }
        } else if constexpr (std::is_same_v<T, ev::PointerGone>) {
          pointer_.reset();
        } else if constexpr (std::is_same_v<T, ev::PointerButtonEvent>) {
          int i = static_cast<int>(v.button);
          ButtonTrack& t = track_[i];
          pointer_ = v.pos;
          mods_ = v.mods;
          v.is_click = false;
          v.click_count = 0;
          if (v.pressed) {
            // The count this press starts, so that ImGui's own double click (a number
            // field's text entry, a row opened) goes by the same times as the queries'.
            const bool follows = t.last_click_press && v.time - *t.last_click_press <= rules_.double_click_time &&
                                 distance(v.pos, t.last_click_pos) <= rules_.max_distance;
            v.click_count = follows ? t.last_count + 1 : 1;
            down_[i] = true;
            t.press_pos = v.pos;
            t.press_time = v.time;
            t.moved_far = false;
          } else {
            bool was_down = down_[i];
            down_[i] = false;
            bool click = was_down && !t.moved_far &&
                         distance(v.pos, t.press_pos) <= rules_.max_distance &&
                         v.time - t.press_time <= rules_.max_duration;
            if (click) {
              bool follows = t.last_click_press &&
                             t.press_time - *t.last_click_press <= rules_.double_click_time &&
                             distance(t.press_pos, t.last_click_pos) <= rules_.max_distance;
              int count = follows ? t.last_count + 1 : 1;
              v.is_click = true;
              v.click_count = count;
              t.last_click_press = t.press_time;
              t.last_click_pos = t.press_pos;
              t.last_count = count;
            } else {
              t.last_click_press.reset();
              t.last_count = 0;
            }
          }
        } else if constexpr (std::is_same_v<T, ev::KeyEvent>) {
          mods_ = v.mods;
        } else if constexpr (std::is_same_v<T, ev::Wheel>) {
          mods_ = v.mods;
        } else if constexpr (std::is_same_v<T, ev::Touch>) {
          auto it = std::find(fingers_.begin(), fingers_.end(), v.finger);
          if (v.down && it == fingers_.end()) fingers_.push_back(v.finger);
          if (!v.down && it != fingers_.end()) fingers_.erase(it);
        } else if constexpr (std::is_same_v<T, ev::Focus>) {
          focused_ = v.focused;
          if (!v.focused) {
            // Keys held when the window lost the keyboard focus are released elsewhere;
            // forget them. Pointer buttons are not the keyboard's: the window that took a
            // press keeps the pointer until the release, which therefore still comes here
            // (and ImGui, which never forgets a held button, counts its click).
            mods_ = {};
            fingers_.clear();
          }
        }
      },
      e);
}

}  // namespace calv
