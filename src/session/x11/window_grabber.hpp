// The window variant of the session frame grabber: the picture of an outside program's
// window reparented into a container (RDP through FreeRDP; embedded programs' screenshots).
#pragma once

#include <optional>

#include "base/frame_grabber.hpp"
#include "base/rgba_image.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

// The container's topmost child (the last of its children in stacking order), or the
// container itself while it has none, captured as RGBA with alpha 255; none when that window
// cannot be captured (gone, not viewable, no X server).
std::optional<RgbaImage> grab_window_frame(XWindow container);

// A grabber that runs grab_window_frame on `container` at each call.
FrameGrabber window_frame_grabber(XWindow container);

}  // namespace calv
