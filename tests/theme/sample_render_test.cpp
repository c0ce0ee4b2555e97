// Renders a sample of the look (text styles, icons inside labels, kind icons, buttons) in both
// themes on the CPU and writes it under the build folder for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "imgui_fixture.hpp"
#include "soft_render.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/logo.hpp"
#include "theme/palette.hpp"

namespace calv {
namespace {

using SampleRender = test::ImGuiTest;

// Counts the pixels whose red, green and blue each lie within tolerance of c; alpha is ignored.
// With a tolerance of 2, a wanted red of 0x2e (46) accepts 44 to 48. The bytes are promoted to int
// before subtracting, so a darker pixel gives a negative difference and does not wrap.
int count_colour(const RgbaImage& img, Rgba c, int tolerance) {
  int n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.px(x, y);
      if (std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance)
        ++n;
    }
  return n;
}

// Runs one whole frame in the current context and returns it as a picture of its own, so the next
// call can reuse the context without touching the earlier result. The fonts must be installed
// beforehand, because the text styles are looked up while the frame is built.
RgbaImage render_sample(bool dark) {
  apply_theme(nullptr, dark);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(520, 300);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("sample", nullptr, ImGuiWindowFlags_NoDecoration);
  const std::string folder = glyph_text(glyph::folder_open);
  ImGui::PushFont(text_style_font(TextStyle::Heading).font);
  ImGui::TextUnformatted((folder + " Connexions — Réglages").c_str());
  ImGui::PopFont();
  ImGui::TextUnformatted(("Texte courant : « éàçœ… » " + glyph_text(glyph::key) + " clé, " +
                          glyph_text(glyph::terminal_window) + " terminal").c_str());
  ImGui::PushFont(text_style_font(TextStyle::Small).font);
  ImGui::TextDisabled("Petit texte 12 points · légende");
  ImGui::PopFont();
  ImGui::PushFont(text_style_font(TextStyle::Monospace).font);
  ImGui::TextUnformatted("ssh admin@srv-01 ┌──┐ │ok│ └──┘ → ✓");
  ImGui::PopFont();
  for (std::uint8_t k = 0; k < kind_icon_count; ++k) {
    kind_icon(28, k);
    ImGui::SameLine();
  }
  // Every icon is followed by SameLine, the last one too, so the row has to be ended here.
  ImGui::NewLine();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  paint_kind_icon(dl, at, ImVec2(at.x + 40, at.y + 40), 0, true);
  // The icon above was painted at explicit corners. This reserves its 40 pixels plus a gap of 4 in
  // the layout, so that the button lands beside it.
  ImGui::Dummy(ImVec2(44, 44));
  ImGui::SameLine();
  ImGui::Button((glyph_text(0xE3D4) + " Enregistrer").c_str());
  ImGui::SameLine();
  icon_text(glyph_text(glyph::globe) + glyph_text(glyph::network), 24, palette().accent);
  // InputText edits the buffer in place and needs its full size, not the length of the text.
  static char field[64] = "champ de texte";
  ImGui::SetNextItemWidth(200);
  ImGui::InputText("##f", field, sizeof field);
  ImGui::End();
  // The draw data exists only after Render and stays valid until the next NewFrame, so it is
  // rasterised before returning.
  ImGui::Render();
  unsigned char* tex = nullptr;
  int tw = 0, th = 0;
  // The atlas owns these pixels, so they are not freed here. The RGBA form gives the four bytes
  // per texel that soft_render reads.
  io.Fonts->GetTexDataAsRGBA32(&tex, &tw, &th);
  return test::soft_render(ImGui::GetDrawData(), tex, tw, th, to_imvec4(palette().bg));
}

TEST_F(SampleRender, BothThemesShowTextIconsAndKindTiles) {
  install_fonts(ctx_);
  const RgbaImage dark = render_sample(true);
  const RgbaImage light = render_sample(false);
  // Rows are stored one after another and both pictures have the same width, so appending the
  // light bytes puts that picture below the dark one. At 520 x 300 the second copy starts at byte
  // 624000.
  RgbaImage both(dark.width, dark.height * 2);
  std::copy(dark.pixels.begin(), dark.pixels.end(), both.pixels.begin());
  std::copy(light.pixels.begin(), light.pixels.end(), both.pixels.begin() + static_cast<long>(dark.pixels.size()));
  const std::string path = std::string(CALV_BUILD_DIR) + "/theme_sample.png";
  // Written before the colour checks, so the picture is there to look at even when one of them
  // fails.
  ASSERT_TRUE(write_image_file(path, both).has_value());

  for (const RgbaImage* img : {&dark, &light}) {
    const bool is_dark = img == &dark;
    SCOPED_TRACE(is_dark ? "dark" : "light");
    const Palette p = is_dark ? dark_palette() : light_palette();
    // The flat fill must match exactly. Text gets a tolerance of 8, and its blended edge pixels
    // mostly fall outside that.
    EXPECT_GT(count_colour(*img, p.surface, 0), 20000);  // window fill
    EXPECT_GT(count_colour(*img, p.text, 8), 100);        // fully covered text pixels
    // Kind tiles in their fixed colours, the same in both themes.
    EXPECT_GT(count_colour(*img, rgb_hex(0x2e9e6a), 2), 200);
    EXPECT_GT(count_colour(*img, rgb_hex(0x6366f1), 2), 200);
    EXPECT_GT(count_colour(*img, folder_front_colour, 2), 200);
  }
}

}  // namespace
}  // namespace calv
