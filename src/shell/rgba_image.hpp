// Saving pictures (window screenshots, icons) as PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/rgba_image.hpp"

namespace calv {

// The picture as the bytes of a PNG file; the error is a French sentence.
Result<std::vector<unsigned char>> encode_png(const RgbaImage& image);
// Writes the picture as a PNG file; the error is a French sentence.
Result<void> save_png(const RgbaImage& image, const std::string& path);

}  // namespace calv
