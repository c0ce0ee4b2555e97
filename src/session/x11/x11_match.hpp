// The parts of the window helpers that need no server: title and class matching and the
// conversion of a captured picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rgba_image.hpp"

namespace calv {

// A title prefix and suffix lower-cased once, for testing many titles.
class TitlePattern {
 public:
  TitlePattern(std::string_view prefix, std::string_view suffix);
  bool matches(std::string_view title) const;

 private:
  std::string prefix_;
  std::optional<std::string> at_prefix_;  // "12 - " also accepted as "12@"
  std::string suffix_;
};

// True when the lower-cased `lowered_name` is one of the space-separated words of a window's
// WM_CLASS halves (instance and class), compared without case. A window without WM_CLASS
// (both halves empty) has one empty word.
bool wm_class_matches(std::string_view instance, std::string_view klass, std::string_view lowered_name);

// An X picture of 32 bits per pixel in blue, green, red, unused order (at least
// width × height × 4 bytes) as RGBA with alpha 255; nullopt when the data is too short. The
// picture's pixels are written into `storage` (the memory of an earlier picture, or empty).
std::optional<RgbaImage> bgrx_to_rgba(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                      std::uint32_t height, std::vector<std::uint8_t> storage = {});

// A width or height as the server takes it: at least 1.
inline std::uint32_t at_least_one(std::int32_t v) { return v < 1 ? 1u : static_cast<std::uint32_t>(v); }

}  // namespace calv
