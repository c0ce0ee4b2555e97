// Another frame at once, asked from inside a frame: something drawn in it changes after it
// was drawn (an animation, a layout measured in this frame, a state changed by a click). The
// frame runner takes the request once the client's update is done, so the picture on screen
// is always the layout the next click meets.
#pragma once

namespace calv {

// For the current GUI context (the window whose frame is running).
void request_frame_repaint();
// Reads and clears the current context's request.
bool take_frame_repaint_request();

}  // namespace calv

namespace calv {

// The keyboard moves to another field in the next frame (the code asked ImGui for it): what
// is typed meanwhile waits a frame instead of being lost. For the current GUI context.
void request_typing_hold();
// Reads and clears the current context's request.
bool take_typing_hold_request();

}  // namespace calv
