// Drives a headless shell the way a person would: finds a control in the element list by
// its label and kind, then moves the pointer onto it and clicks, or types, through the
// same FrameInput the window produces. For tests of every screen.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/headless_shell.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

class UiDriver {
 public:
  // `elements` gives the list of the frame last drawn (App::ui_elements for the App).
  using ElementSource = std::function<const std::vector<UiElement>&()>;
  UiDriver(HeadlessShell& shell, ElementSource elements);

  // The first control with this label (and kind, when given).
  std::optional<UiElement> find(std::string_view label, std::string_view kind = {}) const;

  // Clicks the control's centre with the primary button (press and release given in one
  // frame, as a quick click is), then runs the frames the shell still owes.
  Result<void> click(std::string_view label, std::string_view kind = "bouton");
  Result<void> double_click(std::string_view label, std::string_view kind = "bouton");
  Result<void> right_click(std::string_view label, std::string_view kind = "bouton");
  // Presses on the control, moves by `by` points, releases: a drag, not a click.
  Result<void> drag(std::string_view label, Vec2 by, std::string_view kind = "bouton");
  // Clicks at a position.
  void click_at(Vec2 pos, PointerButton button = PointerButton::Primary);

  // Types text (one Text event) in one frame.
  void type_text(std::string_view text);
  // Presses and releases a key in one frame.
  void press_key(Key key, Modifiers mods = {});

  // One frame with these events, then the held ones.
  void frame(std::vector<InputEvent> events = {});

  // Event makers stamped with the shell's clock.
  ev::PointerButtonEvent press(Vec2 pos, PointerButton b = PointerButton::Primary,
                               double dt = 0) const;
  ev::PointerButtonEvent release(Vec2 pos, PointerButton b = PointerButton::Primary,
                                 double dt = 0.05) const;

 private:
  Result<UiElement> require(std::string_view label, std::string_view kind) const;

  HeadlessShell& shell_;
  ElementSource elements_;
};

}  // namespace calv
