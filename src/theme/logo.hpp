// The program's logo: our own 512 x 512 artwork, drawn in code, and its renderings at the sizes
// the window icon (64), the tray and ribbon, and `--icon` (256) use.
#pragma once

#include <string>

#include "base/result.hpp"
#include "theme/image.hpp"

namespace calv {

inline constexpr int logo_master_size = 512;

// The artwork at 512 x 512, 8-bit RGBA.
RgbaImage logo_master_image();

// The logo at size x size pixels (0 counts as 1), resampled from the artwork with the
// three-lobe Lanczos filter. Drawn anew at every call: callers that show it every frame keep
// the result as a texture.
RgbaImage app_logo_image(int size);

// Encodes the picture in the format the file name's extension names (".png", ".jpg" or
// ".jpeg", ".bmp", ".tga", any case) and writes it to `path`.
Result<void> write_image_file(const std::string& path, const RgbaImage& image);

// `--icon`: the logo at size x size written to `path` (a ".png" name gives a PNG file).
Result<void> write_logo_png(const std::string& path, int size);

}  // namespace calv
