// A session's current picture, whatever the kind of session: a callable made when a
// screenshot, a video or a recording needs it, handed to any thread and called as often as
// wanted. Each call gives a fresh RGBA copy (alpha 255), or nothing when there is no picture
// to give (not connected yet, window gone, no X server); a grabber never fails loudly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/rgba_image.hpp"

namespace calv {

class FrameGrabber {
 public:
  using Fn = std::function<std::optional<RgbaImage>()>;
  // A grabber that fills the memory of an earlier picture (`spare`, possibly empty) instead
  // of allocating anew: a video takes some ten full-screen pictures a second.
  using RecyclingFn = std::function<std::optional<RgbaImage>(std::vector<std::uint8_t>& spare)>;

  FrameGrabber() = default;
  explicit FrameGrabber(Fn fn) : fn_(std::move(fn)) {}
  static FrameGrabber recycling(RecyclingFn fn) {
    FrameGrabber g;
    g.recycling_ = std::move(fn);
    return g;
  }
  FrameGrabber(FrameGrabber&&) noexcept = default;
  FrameGrabber& operator=(FrameGrabber&&) noexcept = default;
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;

  explicit operator bool() const { return fn_ || recycling_; }
  // Not to be called from two threads at once (nor together with recycle).
  std::optional<RgbaImage> operator()() const {
    if (recycling_) return recycling_(spare_);
    return fn_ ? fn_() : std::nullopt;
  }
  // Hands back a picture the caller is done with; a recycling grabber fills its memory at
  // the next call, the others let it go.
  void recycle(RgbaImage&& spent) const {
    if (recycling_) spare_ = std::move(spent.pixels);
  }

 private:
  Fn fn_;
  RecyclingFn recycling_;
  mutable std::vector<std::uint8_t> spare_;
};

}  // namespace calv
