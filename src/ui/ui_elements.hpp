// The list of visible controls: every frame the screens record their clickable controls
// (French label, kind, rectangle in points); the AI control and the tests read the list
// of the frame last drawn to find and click them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/frame_input.hpp"

namespace calv {

// The kinds of control.
enum class UiKind {
  Button,    // "bouton"
  Field,     // "champ"
  Choice,    // "choix"
  Switch,    // "interrupteur"
  Menu,      // "menu"
  Setting,   // "réglage"
  Result,    // "résultat"
  Zone,      // "zone"
  File,      // "fichier": a row of the file panel's listing
};

// The kind's text as the AI sees it ("bouton", ...).
std::string_view ui_kind_text(UiKind kind);

// One control in the list the App keeps (its kind copied as text).
struct UiElement {
  std::string label;
  std::string kind;
  Rect rect;
  friend bool operator==(const UiElement&, const UiElement&) = default;
};

// One control in the current GUI context's frame list (its kind one of the constant texts).
struct FrameUiElement {
  std::string label;
  std::string_view kind;
  Rect rect;
};

// Records a control for this frame: the label is trimmed of white space at both ends;
// a label with nothing left records nothing.
void record_ui_element(std::string_view label, UiKind kind, Rect rect);

// Enters a control directly in the App's list, under a label of the caller's choosing (a
// second name for a button, or a control that records nothing itself): "bouton" for a
// control that senses clicks, "zone" for one that does not. The label is trimmed; unlike
// record_ui_element, an empty one is entered too. These entries come before the frame list's
// once the frame ends.
void register_ui_element(std::vector<UiElement>& app_list, std::string_view label, Rect rect,
                         bool senses_clicks = true);

// Takes the current GUI context's frame list out, leaving it empty.
std::vector<FrameUiElement> take_frame_ui_elements();

// Frame start: the App's list is emptied (keeping its capacity) and so is the frame list.
void ui_elements_frame_start(std::vector<UiElement>& app_list);
// Frame end: the frame list is moved, in recording order, after what the App's list
// already holds (the controls registered directly during the frame).
void ui_elements_frame_end(std::vector<UiElement>& app_list);

// White space at both ends removed (Unicode white space of the Latin-1 range and the
// usual spaces: what a label can carry).
std::string_view trim_label(std::string_view label);

}  // namespace calv
