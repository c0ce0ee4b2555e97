// A session's current picture, whatever the kind of session: a callable made when a
// screenshot, a video or a recording needs it, handed to any thread and called as often as
// wanted. Each call gives a fresh RGBA copy (alpha 255), or nothing when there is no picture
// to give (not connected yet, window gone, no X server); a grabber never fails loudly.
#pragma once

#include <functional>
#include <optional>
#include <utility>

#include "base/rgba_image.hpp"

namespace calv {

class FrameGrabber {
 public:
  using Fn = std::function<std::optional<RgbaImage>()>;
  FrameGrabber() = default;
  explicit FrameGrabber(Fn fn) : fn_(std::move(fn)) {}
  FrameGrabber(FrameGrabber&&) noexcept = default;
  FrameGrabber& operator=(FrameGrabber&&) noexcept = default;
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;

  explicit operator bool() const { return static_cast<bool>(fn_); }
  std::optional<RgbaImage> operator()() const { return fn_ ? fn_() : std::nullopt; }

 private:
  Fn fn_;
};

}  // namespace calv
