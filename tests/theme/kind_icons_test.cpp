/*
 * Pins the icon of each connection kind at three levels: the style table looked up by byte value
 * or name, the plan of shapes and glyph computed from a rectangle, and the vertices that painting
 * adds to an ImGui draw list. The plan tests need no ImGui context, since a plan is plain data.
 * Only the paint test uses the fixture and opens a real frame.
 */
#include <gtest/gtest.h>

#include "imgui_fixture.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"

namespace calv {
namespace {

TEST(KindIcons, TableByByteValueAndName) {
  struct Row {
    std::uint8_t kind;
    const char* name;
    std::uint32_t colour;
    char32_t glyph;
  } rows[] = {
      {1, "Rdp", 0x2f80ed, 0xE32E},        {2, "Ssh", 0x2e9e6a, 0xEAE8},
      {3, "Vnc", 0x8e5bd9, 0xE586},        {4, "Telnet", 0x6b7785, 0xEDDE},
      {5, "Web", 0x0ea5b7, 0xE288},        {6, "PowerShell", 0x2b4c9b, 0xEAE8},
      {7, "Command", 0x4b5563, 0xEAE8},    {8, "Credential", 0xe07a2e, 0xE2D6},
      {9, "Tunnel", 0x8a6d3b, 0xE2E2},     {10, "RustDesk", 0x6366f1, 0xE584},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const KindIconStyle* s = kind_icon_style(r.kind);
    // The lines below dereference s, so a missing style has to end the test here.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, r.name);
    EXPECT_EQ(s->color, rgb_hex(r.colour));
    EXPECT_EQ(s->glyph, r.glyph);
    // The way back from name to kind must give the same byte. An unknown name yields an empty
    // result, which would not compare equal to it.
    EXPECT_EQ(kind_from_name(r.name), r.kind);
  }
  EXPECT_EQ(kind_icon_style(0)->name, "Folder");
  // The folder has no font glyph: 0 marks that, and its picture comes from shapes alone.
  EXPECT_EQ(kind_icon_style(0)->glyph, 0u);
  // The kinds run from 0 to 10, so 11 is the first value past the table and 255 the largest a byte
  // can hold.
  EXPECT_EQ(kind_icon_style(11), nullptr);
  EXPECT_EQ(kind_icon_style(255), nullptr);
  EXPECT_FALSE(kind_from_name("ssh"));  // names compare exactly
  EXPECT_FALSE(kind_from_name(""));
}

TEST(KindIcons, TileOfSixteenPoints) {
  const KindIconPlan p = plan_kind_icon({10, 20}, {26, 36}, 2, false, 1.0f);
  ASSERT_EQ(p.shapes.size(), 1u);
  EXPECT_EQ(p.shapes[0].rounding, 3.0f);  // 0.22 x 16 = 3.52, cut to 3
  EXPECT_EQ(p.shapes[0].color, rgb_hex(0x2e9e6a));
  // The glyph takes 0.56 of the tile's side: 0.56 x 16 = 8.96.
  EXPECT_FLOAT_EQ(p.glyph_size, 8.96f);
  EXPECT_EQ(p.glyph, 0xEAE8u);
  EXPECT_FLOAT_EQ(p.glyph_center.x, 18);
  EXPECT_FLOAT_EQ(p.glyph_center.y, 28.5f);  // half a point below the centre
  // At two pixels per point the radius is still cut in points: 3 points = 6 pixels.
  const KindIconPlan z = plan_kind_icon({0, 0}, {32, 32}, 2, false, 2.0f);
  EXPECT_EQ(z.shapes[0].rounding, 6.0f);
  // The half-point shift scales as well: the centre of 32 pixels is 16, and half a point at two
  // pixels per point adds 1.
  EXPECT_FLOAT_EQ(z.glyph_center.y, 17);
  // Radii stop at 255 points.
  EXPECT_EQ(plan_kind_icon({0, 0}, {2000, 2000}, 1, false, 1.0f).shapes[0].rounding, 255.0f);
  EXPECT_TRUE(plan_kind_icon({0, 0}, {16, 16}, 11, false, 1.0f).shapes.empty());
}

TEST(KindIcons, FolderShapesClosedAndOpen) {
  // With a side of 100 the expected coordinates read as percentages of the icon's size.
  const float h = 100;
  const KindIconPlan closed = plan_kind_icon({0, 0}, {h, h}, 0, false, 1.0f);
  const KindIconPlan open = plan_kind_icon({0, 0}, {h, h}, 0, true, 1.0f);
  ASSERT_EQ(closed.shapes.size(), 3u);
  ASSERT_EQ(open.shapes.size(), 3u);
  EXPECT_EQ(closed.glyph, 0u);
  // Shapes are listed from back to front: tab, body, front. The tab reaches down to 36 while the
  // body starts at 24, and as both have one colour they merge into a single outline. The closed
  // front starts at 34, which leaves a strip of the darker body showing.
  const IconShape& tab = closed.shapes[0];
  const IconShape& body = closed.shapes[1];
  EXPECT_FLOAT_EQ(body.min.x, 4);
  EXPECT_FLOAT_EQ(body.min.y, 24);
  EXPECT_FLOAT_EQ(body.max.x, 96);
  EXPECT_FLOAT_EQ(body.max.y, 88);
  EXPECT_FLOAT_EQ(tab.min.x, 4);
  EXPECT_FLOAT_EQ(tab.max.x, 46);
  EXPECT_FLOAT_EQ(tab.min.y, 14);
  EXPECT_FLOAT_EQ(tab.max.y, 36);
  EXPECT_EQ(tab.rounding, 7);
  EXPECT_EQ(body.rounding, 10);
  EXPECT_EQ(tab.color, (Rgba{190, 136, 36, 255}));
  EXPECT_EQ(body.color, (Rgba{190, 136, 36, 255}));
  const IconShape& front_closed = closed.shapes[2];
  const IconShape& front_open = open.shapes[2];
  EXPECT_EQ(front_closed.color, (Rgba{226, 169, 59, 255}));
  EXPECT_FLOAT_EQ(front_closed.min.x, 4);
  EXPECT_FLOAT_EQ(front_closed.min.y, 34);
  EXPECT_FLOAT_EQ(front_open.min.x, 14);  // shifted right and down when open
  EXPECT_FLOAT_EQ(front_open.min.y, 42);
  EXPECT_FLOAT_EQ(front_open.max.x, 96);
  EXPECT_FLOAT_EQ(front_open.max.y, 88);
  // Tab and body are the same when open.
  EXPECT_FLOAT_EQ(open.shapes[0].min.y, tab.min.y);
  // Tiny folders keep radius 1.
  EXPECT_EQ(plan_kind_icon({0, 0}, {8, 8}, 0, false, 1.0f).shapes[0].rounding, 1.0f);
}

using KindIconPaint = test::ImGuiTest;

TEST_F(KindIconPaint, PaintsTileAndWhiteGlyph) {
  // ImGui expects its font atlas to be ready when a frame begins, so this comes before NewFrame.
  install_fonts(ctx_);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 300));
  ImGui::Begin("icons");  // text outside the window's clip rectangle would be culled
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const int before = dl->VtxBuffer.Size;
  paint_kind_icon(dl, ImVec2(10, 10), ImVec2(42, 42), 2, false);
  const int after_tile = dl->VtxBuffer.Size;
  EXPECT_GT(after_tile, before);
  bool tile_colour = false, white = false;
  // Only the vertices added by the call are looked at. One match of each colour is enough, because
  // ImGui's anti-aliased edges also add vertices with zero alpha.
  for (int i = before; i < after_tile; ++i) {
    tile_colour |= dl->VtxBuffer[i].col == IM_COL32(0x2e, 0x9e, 0x6a, 255);
    white |= dl->VtxBuffer[i].col == IM_COL32_WHITE;
  }
  EXPECT_TRUE(tile_colour);
  EXPECT_TRUE(white);
  const int before_bad = dl->VtxBuffer.Size;
  paint_kind_icon(dl, ImVec2(10, 10), ImVec2(42, 42), 42, false);  // unknown kind: nothing
  EXPECT_EQ(dl->VtxBuffer.Size, before_bad);
  // Read before the widget is submitted, since that moves the cursor on.
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  EXPECT_FALSE(kind_icon(16, 0));
  EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 16);
  EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().y, cursor.y);
  ImGui::End();
  // EndFrame is enough here: the vertices were read straight from the window's list, so no draw
  // data has to be built.
  ImGui::EndFrame();
}

}  // namespace
}  // namespace calv
