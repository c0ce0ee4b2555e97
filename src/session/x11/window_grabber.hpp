// The window variant of the session frame grabber: the picture of an outside program's
// window reparented into a container (RDP through FreeRDP; embedded programs' screenshots).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/frame_grabber.hpp"
#include "base/rgba_image.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

// The container's topmost child (the last of its children in stacking order), or the
// container itself while it has none, captured as RGBA with alpha 255; none when that window
// cannot be captured (gone, not viewable, no X server).
// `storage`: the memory of an earlier picture to fill, or none.
std::optional<RgbaImage> grab_window_frame(XWindow container, std::vector<std::uint8_t> storage = {});

// A grabber that runs grab_window_frame on `container` at each call.
FrameGrabber window_frame_grabber(XWindow container);

// The part of the application window a video films, in pixels of the window's picture:
// left and top included, right and bottom excluded. Written by the interface thread, read
// by the capture thread, always under its mutex.
using CropRect = XArea;
struct VideoCrop {
  std::mutex mutex;
  std::optional<CropRect> rect;  // none: the whole window
};

// The application window's picture cut to the crop at each call (right and bottom clamped to
// the window): only that part is asked of the server. None when the part left is smaller
// than 2 × 2 pixels.
FrameGrabber app_window_frame_grabber(std::shared_ptr<VideoCrop> crop, XWindow window);

}  // namespace calv
