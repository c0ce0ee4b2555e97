#include <gtest/gtest.h>

#include <cmath>

#include "theme/image.hpp"

namespace calv {
namespace {

RgbaImage filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  RgbaImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.px(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
  return img;
}

TEST(Lanczos, Kernel) {
  EXPECT_DOUBLE_EQ(lanczos3(0), 1.0);
  for (double x : {1.0, 2.0, -1.0, -2.0}) EXPECT_NEAR(lanczos3(x), 0.0, 1e-12) << x;
  EXPECT_EQ(lanczos3(3.0), 0.0);
  EXPECT_EQ(lanczos3(-4.5), 0.0);
  EXPECT_NEAR(lanczos3(0.5), 0.6079271018540267, 1e-12);
  EXPECT_LT(lanczos3(1.5), 0.0);  // the negative lobe
  EXPECT_DOUBLE_EQ(lanczos3(0.7), lanczos3(-0.7));
}

TEST(Lanczos, ConstantImageStaysConstantAtEverySize) {
  const RgbaImage src = filled(37, 23, 200, 17, 90, 130);
  const int sizes[][2] = {{37, 23}, {1, 1}, {5, 3}, {16, 16}, {64, 9}, {200, 150}};
  for (const auto& s : sizes) {
    const RgbaImage out = resample_lanczos3(src, s[0], s[1]);
    ASSERT_EQ(out.width, s[0]);
    ASSERT_EQ(out.height, s[1]);
    ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(s[0]) * s[1] * 4);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) {
        const std::uint8_t* p = out.px(x, y);
        ASSERT_EQ(p[0], 200) << s[0] << "x" << s[1] << " at " << x << "," << y;
        ASSERT_EQ(p[1], 17);
        ASSERT_EQ(p[2], 90);
        ASSERT_EQ(p[3], 130);
      }
  }
}

TEST(Lanczos, SameSizeIsIdentity) {
  RgbaImage src(9, 7);
  for (std::size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<std::uint8_t>((i * 37) % 256);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) src.px(x, y)[3] = 255;  // opaque, so colours survive exactly
  const RgbaImage out = resample_lanczos3(src, 9, 7);
  EXPECT_EQ(out.pixels, src.pixels);
}

TEST(Lanczos, HalvingFinestStripesGivesMidGrey) {
  // One-pixel black and white columns: shrinking by two averages each pair away.
  RgbaImage src(64, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t v = x % 2 ? 255 : 0;
      std::uint8_t* p = src.px(x, y);
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  const RgbaImage out = resample_lanczos3(src, 32, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 3; x < 29; ++x)  // away from the repeated edges
      EXPECT_NEAR(out.px(x, y)[0], 127.5, 1.0) << x;
}

TEST(Lanczos, StepKeepsItsPlaceAndRingsLittle) {
  // Left half black, right half white, upscaled by 4: the crossing stays in the middle, the
  // ringing of the negative lobes is small and clamped.
  RgbaImage src(16, 1);
  for (int x = 0; x < 16; ++x) {
    std::uint8_t* p = src.px(x, 0);
    p[0] = p[1] = p[2] = x < 8 ? 0 : 255;
    p[3] = 255;
  }
  const RgbaImage out = resample_lanczos3(src, 64, 1);
  EXPECT_LT(out.px(31, 0)[0], 128);
  EXPECT_GT(out.px(32, 0)[0], 127);
  EXPECT_EQ(out.px(0, 0)[0], 0);
  EXPECT_EQ(out.px(63, 0)[0], 255);
  // Symmetric: pixel i and 63 - i add up to white.
  for (int x = 0; x < 64; ++x) EXPECT_NEAR(out.px(x, 0)[0] + out.px(63 - x, 0)[0], 255, 1) << x;
}

TEST(Lanczos, TransparentPixelsLendNoColour) {
  // Opaque red next to fully transparent green: the shrunk edge stays red, only less opaque.
  RgbaImage src(8, 1);
  for (int x = 0; x < 8; ++x) {
    std::uint8_t* p = src.px(x, 0);
    if (x < 4) {
      p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
    } else {
      p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 0;
    }
  }
  const RgbaImage out = resample_lanczos3(src, 2, 1);
  for (int x = 0; x < 2; ++x) {
    const std::uint8_t* p = out.px(x, 0);
    if (p[3] == 0) continue;
    EXPECT_GE(p[0], 250) << x;
    EXPECT_LE(p[1], 5) << x;
  }
  EXPECT_GT(out.px(0, 0)[3], 200);
  EXPECT_LT(out.px(1, 0)[3], 55);
}

TEST(Lanczos, DegenerateSizes) {
  const RgbaImage src = filled(4, 4, 1, 2, 3, 255);
  const RgbaImage zero = resample_lanczos3(src, 0, -3);  // taken as 1 x 1
  EXPECT_EQ(zero.width, 1);
  EXPECT_EQ(zero.height, 1);
  EXPECT_EQ(zero.px(0, 0)[2], 3);
  const RgbaImage empty = resample_lanczos3(RgbaImage{}, 5, 5);  // nothing to sample
  EXPECT_EQ(empty.width, 5);
  for (std::uint8_t v : empty.pixels) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace calv
