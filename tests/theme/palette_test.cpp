#include <gtest/gtest.h>

#include <cstdlib>

#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv {
namespace {

struct Row {
  const char* field;
  Rgba Palette::*member;
  Rgba dark, light;
};

const Row rows[] = {
    {"bg", &Palette::bg, rgb_hex(0x1b1e24), rgb_hex(0xf3f4f6)},
    {"bg_deep", &Palette::bg_deep, rgb_hex(0x15171c), rgb_hex(0xe6e9ee)},
    {"surface", &Palette::surface, rgb_hex(0x1f232a), rgb_hex(0xffffff)},
    {"panel", &Palette::panel, rgb_hex(0x181b20), rgb_hex(0xf7f8fa)},
    {"card", &Palette::card, rgb_hex(0x23272f), rgb_hex(0xffffff)},
    {"hover", &Palette::hover, rgb_hex(0x2c313b), rgb_hex(0xeaeff7)},
    {"border", &Palette::border, rgb_hex(0x2f343e), rgb_hex(0xdde1e7)},
    {"text", &Palette::text, rgb_hex(0xe4e7ec), rgb_hex(0x1f2328)},
    {"text_weak", &Palette::text_weak, rgb_hex(0x8c94a2), rgb_hex(0x6a7280)},
    {"accent", &Palette::accent, rgb_hex(0x2f80ed), rgb_hex(0x1f6fd6)},
    {"accent_soft", &Palette::accent_soft, Rgba{0x2f, 0x80, 0xed, 56}, Rgba{0x1f, 0x6f, 0xd6, 40}},
    {"ok", &Palette::ok, rgb_hex(0x3fb97f), rgb_hex(0x20965a)},
    {"danger", &Palette::danger, rgb_hex(0xe5534b), rgb_hex(0xcd3c32)},
    {"warn", &Palette::warn, rgb_hex(0xe3a23a), rgb_hex(0xc48014)},
    {"magenta", &Palette::magenta, rgb_hex(0xe650c8), rgb_hex(0xc832aa)},
};

TEST(Palette, BothSetsHoldTheFifteenColours) {
  static_assert(sizeof(Palette) == palette_colour_count * sizeof(Rgba));
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(palette_colour_count));
  const Palette dark = dark_palette(), light = light_palette();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field);
    EXPECT_EQ(dark.*r.member, r.dark);
    EXPECT_EQ(light.*r.member, r.light);
    // accent_soft is the only translucent colour.
    const bool soft = std::string_view(r.field) == "accent_soft";
    EXPECT_EQ((dark.*r.member).a == 255, !soft);
    EXPECT_EQ((light.*r.member).a == 255, !soft);
  }
}

// Runs in a fresh process (threadsafe death-test style re-executes the binary), so nothing
// applied by another test leaks in.
TEST(PaletteDeathTest, DarkBeforeAnyThemeIsApplied) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool ok = theme_is_dark() && palette().bg == dark_palette().bg &&
                        palette().accent_soft == dark_palette().accent_soft;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Palette, FollowsTheAppliedTheme) {
  apply_theme(nullptr, false);  // no context: only the flag and the look change
  EXPECT_FALSE(theme_is_dark());
  EXPECT_EQ(palette().surface, rgb_hex(0xffffff));
  apply_theme(nullptr, true);
  EXPECT_TRUE(theme_is_dark());
  EXPECT_EQ(palette().surface, rgb_hex(0x1f232a));
}

TEST(Colour, PremultipliedScalingAndConversion) {
  // Each channel times k plus 0.5, cut: the hovered outline is the accent at 60 %.
  EXPECT_EQ(scaled(premultiply(rgb_hex(0x2f80ed)), 0.6f), (Premul{28, 77, 142, 153}));
  EXPECT_EQ(scaled(premultiply(rgb_hex(0x1f6fd6)), 0.6f), (Premul{19, 67, 128, 153}));
  // Above 1 an opaque colour gets brighter and stays opaque (capped at 255).
  EXPECT_EQ(scaled(Premul{100, 200, 250, 255}, 1.2f), (Premul{120, 240, 255, 255}));
  EXPECT_EQ(scaled(Premul{10, 10, 10, 10}, -1.0f), (Premul{0, 0, 0, 0}));
  // Unmultiplied, the 60 % accent is the accent itself at alpha 153 (to rounding).
  const Rgba un = unmultiply(Premul{28, 77, 142, 153});
  EXPECT_NEAR(un.r, 0x2f, 1);
  EXPECT_NEAR(un.g, 0x80, 1);
  EXPECT_NEAR(un.b, 0xed, 1);
  EXPECT_EQ(un.a, 153);
  EXPECT_EQ(unmultiply(Premul{0, 0, 0, 0}), (Rgba{0, 0, 0, 0}));
  // Handed to ImGui without 8-bit rounding: channel / alpha.
  const ImVec4 v = to_imvec4(Premul{28, 77, 142, 153});
  EXPECT_FLOAT_EQ(v.x, 28.0f / 153.0f);
  EXPECT_FLOAT_EQ(v.z, 142.0f / 153.0f);
  EXPECT_FLOAT_EQ(v.w, 0.6f);
  // accent_soft is given unmultiplied and goes to ImGui as it stands.
  const ImVec4 soft = to_imvec4(dark_palette().accent_soft);
  EXPECT_FLOAT_EQ(soft.x, 0x2f / 255.0f);
  EXPECT_FLOAT_EQ(soft.w, 56 / 255.0f);
}

}  // namespace
}  // namespace calv
