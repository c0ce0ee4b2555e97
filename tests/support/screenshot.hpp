// A screenshot of a test X server: the root window read with one GetImage request on a
// connection of the test's own, as RGBA bytes (alpha 255), and written as a PNG.
// Real-window tests take many of these while they wait for the program to draw something;
// asking the server directly costs a fraction of starting `xwd` and decoding its file.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <stb_image_write.h>

namespace calv::testing {

struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  const std::uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

// The whole screen of `display`; an empty picture when the server cannot be reached or
// gives a pixel layout other than TrueColor with 8 bits a channel in 24 or 32 bits a pixel
// (what Xvfb at depth 24 gives, with or without GLX).
inline Screenshot take_screenshot(const std::string& display) {
  Screenshot shot;
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(display.c_str(), &screen_number),
                                                                  &xcb_disconnect);
  if (!c || xcb_connection_has_error(c.get())) return shot;
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return shot;
  const xcb_screen_t* screen = screens.data;

  int bits = 0, pad = 32;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
    if (f.data->depth == screen->root_depth) {
      bits = f.data->bits_per_pixel;
      pad = f.data->scanline_pad;
    }
  if (screen->root_depth != 24 || (bits != 24 && bits != 32)) return shot;

  const int w = screen->width_in_pixels, h = screen->height_in_pixels;
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(c.get(),
                          xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                        static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
                          nullptr),
      &std::free);
  if (!image) return shot;
  const std::size_t bytes = static_cast<std::size_t>(bits / 8);
  const std::size_t stride = ((static_cast<std::size_t>(w) * bits + pad - 1) / pad) * (pad / 8);
  const std::uint8_t* data = xcb_get_image_data(image.get());
  if (static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < stride * static_cast<std::size_t>(h))
    return shot;
  const bool lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;

  shot.width = w;
  shot.height = h;
  shot.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  std::uint8_t* out = shot.rgba.data();
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < w; ++x, p += bytes, out += 4) {
      // Red, green and blue are the pixel's bits 16-23, 8-15 and 0-7.
      if (lsb_first) {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
      } else {
        const std::size_t o = bytes - 3;
        out[0] = p[o];
        out[1] = p[o + 1];
        out[2] = p[o + 2];
      }
      out[3] = 255;
    }
  }
  return shot;
}

inline bool write_png(const Screenshot& s, const std::string& path) {
  return s.width > 0 && stbi_write_png(path.c_str(), s.width, s.height, 4, s.rgba.data(), s.width * 4) != 0;
}

}  // namespace calv::testing
