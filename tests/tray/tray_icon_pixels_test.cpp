// The icon's pixels for the two kinds of tray window, and the logo's scaling.
#include <gtest/gtest.h>

#include "tray/tray_icon_pixels.hpp"

namespace calv {
namespace {

// The list replaces the whole buffer, so its four bytes have to match the 1 x 1 size.
RgbaImage one_pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage img(1, 1);
  img.pixels = {r, g, b, a};
  return img;
}

TEST(TrayIconPixels, ArgbPremultipliesAndGreyCompositesOverGrey48) {
  struct Case {
    std::uint8_t r, g, b, a;
    std::vector<std::uint8_t> argb, grey;
  };
  // Both expected rows are in blue, green, red, alpha order. At alpha 128, red 200 premultiplies
  // to 200 * 128 / 255 = 100, and adding 48 * 127 / 255 gives 124 over grey. White at alpha 1
  // comes to 48.8 and is expected as 48: the fraction is dropped.
  for (const Case& c : {Case{200, 100, 50, 255, {50, 100, 200, 255}, {50, 100, 200, 255}},
                        Case{200, 100, 50, 0, {0, 0, 0, 0}, {48, 48, 48, 255}},
                        Case{200, 100, 50, 128, {25, 50, 100, 128}, {49, 74, 124, 255}},
                        Case{255, 255, 255, 1, {1, 1, 1, 1}, {48, 48, 48, 255}}}) {
    const RgbaImage img = one_pixel(c.r, c.g, c.b, c.a);
    EXPECT_EQ(tray_icon_pixels(img, true), c.argb) << int(c.a);
    EXPECT_EQ(tray_icon_pixels(img, false), c.grey) << int(c.a);
  }
}

TEST(TrayIconPixels, ScalingKeepsFlatColourAndCopiesAtTheSameSize) {
  RgbaImage flat(64, 64);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 10;
    flat.pixels[i + 1] = 120;
    flat.pixels[i + 2] = 230;
    flat.pixels[i + 3] = 255;
  }
  // Five sizes shrink the 64 pixel square and 100 enlarges it; colour may be off by one, alpha may
  // not.
  for (int edge : {8, 16, 22, 24, 63, 100}) {
    RgbaImage s = tray_scale_triangle(flat, edge, edge);
    ASSERT_EQ(s.width, edge);
    ASSERT_EQ(s.height, edge);
    for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
      ASSERT_NEAR(s.pixels[i], 10, 1) << edge;
      ASSERT_NEAR(s.pixels[i + 2], 230, 1) << edge;
      ASSERT_EQ(s.pixels[i + 3], 255) << edge;
    }
  }
  RgbaImage noisy(4, 4);
  // Bytes wrap past 255 (i = 7 gives 259, stored as 3), so neighbours differ and any filtering
  // would show.
  for (std::size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = static_cast<std::uint8_t>(i * 37);
  EXPECT_EQ(tray_scale_triangle(noisy, 4, 4).pixels, noisy.pixels);
  // A transparent half lends no colour to the opaque half.
  RgbaImage half(2, 1);
  half.pixels = {255, 0, 0, 0, 0, 0, 255, 255};
  // Averaging without alpha weights would leave red near 127 instead of 0.
  RgbaImage one = tray_scale_triangle(half, 1, 1);
  EXPECT_EQ(one.pixels[0], 0);
  EXPECT_EQ(one.pixels[2], 255);
  EXPECT_EQ(tray_draw_icon(flat, 16, false).size(), std::size_t{16} * 16 * 4);
}

}  // namespace
}  // namespace calv
