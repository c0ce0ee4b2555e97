// A screenshot of a test X server: the root window read with `xwd` and written as a PNG
// (TrueColor ZPixmap, 3 or 4 bytes a pixel, as Xvfb at depth 24 gives).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace calv::testing {

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

inline std::uint32_t xwd_be32(const std::string& b, std::size_t off) {
  return (std::uint32_t(std::uint8_t(b[off])) << 24) | (std::uint32_t(std::uint8_t(b[off + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[off + 2])) << 8) | std::uint32_t(std::uint8_t(b[off + 3]));
}

// Reads the whole screen of `display` through the file `scratch`; an empty picture when xwd
// failed.
inline Screenshot take_screenshot(const std::string& display, const std::string& scratch) {
  Screenshot shot;
  std::string cmd = "xwd -root -silent -display " + display + " -out " + scratch;
  if (std::system(cmd.c_str()) != 0) return shot;
  std::string b;
  if (FILE* f = std::fopen(scratch.c_str(), "rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.append(buf, n);
    std::fclose(f);
  }
  std::remove(scratch.c_str());
  if (b.size() < 100) return shot;
  const std::uint32_t header = xwd_be32(b, 0), width = xwd_be32(b, 16), height = xwd_be32(b, 20);
  const std::uint32_t byte_order = xwd_be32(b, 28), bpp = xwd_be32(b, 44), bpl = xwd_be32(b, 48);
  const std::uint32_t ncolors = xwd_be32(b, 76);
  const std::size_t data = header + ncolors * 12;
  // 4 bytes a pixel, or 3 (Xvfb with GLX packs its depth-24 pixels that way).
  const std::uint32_t bytes = bpp / 8;
  if ((bpp != 32 && bpp != 24) || width == 0 || bpl < width * bytes || b.size() < data + std::size_t(bpl) * height)
    return shot;
  shot.width = static_cast<int>(width);
  shot.height = static_cast<int>(height);
  shot.rgba.resize(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t o = data + std::size_t(y) * bpl + std::size_t(x) * bytes;
      const auto byte = [&](std::size_t k) { return std::uint32_t(std::uint8_t(b[o + k])); };
      std::uint32_t v = byte_order == 0 ? (byte(0) | (byte(1) << 8) | (byte(2) << 16))
                                        : (bytes == 4 ? xwd_be32(b, o) : ((byte(0) << 16) | (byte(1) << 8) | byte(2)));
      std::uint8_t* d = shot.rgba.data() + (std::size_t(y) * width + x) * 4;
      d[0] = (v >> 16) & 0xff;
      d[1] = (v >> 8) & 0xff;
      d[2] = v & 0xff;
      d[3] = 255;
    }
  return shot;
}

inline bool write_png(const Screenshot& s, const std::string& path) {
  return s.width > 0 && stbi_write_png(path.c_str(), s.width, s.height, 4, s.rgba.data(), s.width * 4) != 0;
}

}  // namespace calv::testing
