// The popup laid out from a menu model, placed at the pointer, moved through with the arrow
// keys, hit by the pointer and painted.
#include <gtest/gtest.h>

#include "tray/tray_popup_model.hpp"

namespace calv {
namespace {

TrayMenuItem item(std::uint32_t kind, std::string label = {}) { return TrayMenuItem{kind, 0, std::move(label), {}}; }

// The locked menu: toggle, separator, unlock, separator, quit.
std::vector<TrayMenuItem> locked_menu() {
  return {item(tray_kind::toggle, "Afficher la fenêtre"), item(tray_kind::separator),
          item(tray_kind::unlock, "Déverrouiller le coffre…"), item(tray_kind::separator),
          item(tray_kind::quit, "Quitter")};
}

// A menu with a header in the middle: toggle, separator, header, two entries, separator, quit.
std::vector<TrayMenuItem> menu_with_header() {
  return {item(tray_kind::toggle, "Masquer la fenêtre"), item(tray_kind::separator), item(tray_kind::header, "Favoris"),
          item(tray_kind::open_entry, "alpha"), item(tray_kind::open_entry, "beta"), item(tray_kind::separator),
          item(tray_kind::quit, "Quitter")};
}

TEST(TrayPopup, ItemsAreLaidOutTopDownAndTheHeightFollows) {
  TrayPopupModel p = tray_layout_menu(menu_with_header(), nullptr);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
  for (const auto& it : p.items) rows.emplace_back(it.y, it.height);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{5, 30},  {35, 9},  {44, 26}, {70, 30},
                                                                      {100, 30}, {130, 9}, {139, 30}};
  EXPECT_EQ(rows, want);
  EXPECT_EQ(p.height, 174u);
  EXPECT_EQ(p.width, 230u);  // no text font: the width stays
  EXPECT_FALSE(p.selected.has_value());
  const TrayPopupModel empty = tray_layout_menu({}, nullptr);
  EXPECT_EQ(empty.width, 230u);
  EXPECT_EQ(empty.height, 10u);
}

TEST(TrayPopup, LongLabelsAreCutAfterFortyOneCharacters) {
  const std::string forty_two(42, 'e');
  const std::string forty_three = "é" + std::string(42, 'x');  // 43 characters, the first two bytes
  TrayPopupModel p = tray_layout_menu({item(tray_kind::open_entry, forty_two), item(tray_kind::open_entry, forty_three),
                                       item(tray_kind::header, forty_three)},
                                      nullptr);
  EXPECT_EQ(p.items[0].item.label, forty_two);
  EXPECT_EQ(p.items[1].item.label, "é" + std::string(40, 'x') + "…");
  EXPECT_EQ(p.items[2].item.label, forty_three);  // headers are not actionable: kept whole
}

TEST(TrayPopup, TheWidthFollowsTheWidestLabelUpTo420) {
  const TrayFonts& fonts = tray_font();
  if (!fonts.text) GTEST_SKIP() << "no text font could be read";
  const TrayFont& f = *fonts.text;
  TrayPopupModel narrow = tray_layout_menu({item(tray_kind::quit, "Quitter")}, &f);
  EXPECT_EQ(narrow.width, 230u);
  const std::string wide = "Une connexion au nom assez long pour élargir";
  TrayPopupModel p = tray_layout_menu({item(tray_kind::open_entry, wide.substr(0, 30))}, &f);
  EXPECT_EQ(p.width, static_cast<std::uint32_t>(std::ceil(std::max(230.0f, f.text_width(wide.substr(0, 30), 14) + 64))));
  TrayPopupModel capped = tray_layout_menu({item(tray_kind::open_entry, std::string(42, 'W'))}, &f);
  EXPECT_EQ(capped.width, 420u);
  // Headers do not widen the popup.
  TrayPopupModel header = tray_layout_menu({item(tray_kind::header, std::string(40, 'W'))}, &f);
  EXPECT_EQ(header.width, 230u);
}

TEST(TrayPopup, OpensBelowThePointerOrAboveNearTheBottomAndKeepsTwoPixelsRight) {
  struct Case {
    std::int32_t px, py;
    std::int32_t x, y;
  };
  // A 300 x 200 popup on a 1920 x 1080 screen.
  for (Case c : {Case{100, 100, 100, 104}, Case{1900, 100, 1618, 104}, Case{100, 1000, 100, 796},
                 Case{100, 876, 100, 880}, Case{100, 877, 100, 673}, Case{-5, 10, 0, 14}, Case{100, 150, 100, 154}}) {
    TrayPoint at = tray_popup_position(c.px, c.py, 300, 200, 1920, 1080);
    EXPECT_EQ(at.x, c.x) << c.px << "," << c.py;
    EXPECT_EQ(at.y, c.y) << c.px << "," << c.py;
  }
  // Taller than the screen: above would be negative, so the top edge.
  EXPECT_EQ(tray_popup_position(10, 50, 300, 2000, 1920, 1080).y, 0);
}

TEST(TrayPopup, ArrowKeysWrapAroundAndSkipHeadersAndSeparators) {
  TrayPopupModel p = tray_layout_menu(menu_with_header(), nullptr);
  tray_menu_step(p, true);
  EXPECT_EQ(p.selected, std::optional<std::size_t>(0));  // Down from nothing: the toggle
  std::vector<std::size_t> down;
  for (int i = 0; i < 4; ++i) {
    tray_menu_step(p, true);
    down.push_back(*p.selected);
  }
  EXPECT_EQ(down, (std::vector<std::size_t>{3, 4, 6, 0}));
  p.selected.reset();
  tray_menu_step(p, false);
  EXPECT_EQ(p.selected, std::optional<std::size_t>(6));  // Up from nothing: "Quitter"
  std::vector<std::size_t> up;
  for (int i = 0; i < 4; ++i) {
    tray_menu_step(p, false);
    up.push_back(*p.selected);
  }
  EXPECT_EQ(up, (std::vector<std::size_t>{4, 3, 0, 6}));
  // A menu without anything to run keeps no selection.
  TrayPopupModel bare = tray_layout_menu({item(tray_kind::separator), item(tray_kind::header, "x")}, nullptr);
  tray_menu_step(bare, true);
  EXPECT_FALSE(bare.selected.has_value());
}

TEST(TrayPopup, ThePointerHitsOnlyActionableRowsInsideThePopup) {
  TrayPopupModel p = tray_layout_menu(locked_menu(), nullptr);
  struct Case {
    std::int32_t x, y;
    std::optional<std::size_t> hit;
  };
  for (Case c : {Case{10, 5, 0}, Case{10, 34, 0}, Case{10, 35, std::nullopt}, Case{10, 44, 2}, Case{229, 60, 2},
                 Case{230, 60, std::nullopt}, Case{-1, 60, std::nullopt}, Case{10, 4, std::nullopt},
                 Case{10, 83, 4}, Case{10, 113, std::nullopt}}) {
    EXPECT_EQ(tray_menu_item_at(p, c.x, c.y), c.hit) << c.x << "," << c.y;
  }
}

// The pixel at (x, y) as 0xRRGGBB.
std::uint32_t rgb_at(const TrayCanvas& c, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &c.bytes[(static_cast<std::size_t>(y) * c.width + x) * 4];
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

TEST(TrayPopup, PaintsTheSelectionTheSeparatorsAndTheText) {
  TrayPopupModel p = tray_layout_menu(locked_menu(), nullptr);
  p.selected = 2;  // "Déverrouiller le coffre…", rows 44..73
  TrayFonts no_fonts;
  TrayCanvas bare = tray_paint_menu(p, no_fonts);
  ASSERT_EQ(bare.bytes.size(), std::size_t{230} * p.height * 4);
  EXPECT_EQ(rgb_at(bare, 2, 2), 0x23262eu);
  EXPECT_EQ(rgb_at(bare, 5, 46), 0x2f6fdbu);    // the highlight, from x 5 and y + 2
  EXPECT_EQ(rgb_at(bare, 224, 71), 0x2f6fdbu);  // to width - 5 and y + height - 2, ends excluded
  EXPECT_EQ(rgb_at(bare, 225, 60), 0x23262eu);
  EXPECT_EQ(rgb_at(bare, 4, 60), 0x23262eu);
  EXPECT_EQ(rgb_at(bare, 100, 45), 0x23262eu);
  EXPECT_EQ(rgb_at(bare, 100, 72), 0x23262eu);
  EXPECT_EQ(rgb_at(bare, 10, 39), 0x444a50u);  // the separator at row y + 4
  EXPECT_EQ(rgb_at(bare, 219, 39), 0x444a50u);
  EXPECT_EQ(rgb_at(bare, 9, 39), 0x23262eu);
  EXPECT_EQ(rgb_at(bare, 220, 39), 0x23262eu);
  EXPECT_EQ(bare.bytes[3], 0);  // the fourth byte stays 0

  const TrayFonts& fonts = tray_font();
  if (!fonts.text || !fonts.icons) GTEST_SKIP() << "no fonts could be read";
  p.items[2].item.glyph = "\xee\x8c\x86";  // lock-open
  TrayCanvas drawn = tray_paint_menu(p, fonts);
  // Text pixels are blends towards the label colour, only where labels and glyphs go.
  int text = 0, glyph = 0;
  for (std::uint32_t y = 44; y < 74; ++y) {
    for (std::uint32_t x = 0; x < drawn.width; ++x) {
      if (rgb_at(drawn, x, y) == rgb_at(bare, x, y)) continue;
      (x >= 40 ? text : glyph) += 1;
      EXPECT_GE(x, 16u);
    }
  }
  EXPECT_GT(text, 100);
  EXPECT_GT(glyph, 10);
}

TEST(TrayPopup, TextBlendsTowardsItsColourAndStaysInsideTheCanvas) {
  const TrayFonts& fonts = tray_font();
  if (!fonts.text) GTEST_SKIP() << "no text font could be read";
  TrayCanvas c(60, 20, 0x000000);
  tray_draw_text(c, *fonts.text, 0xff8000, "HHx", -4, 14, 15);  // starts left of the canvas
  tray_draw_text(c, *fonts.text, 0xff8000, "WWWWWWWW", 40, 14, 30);  // below and right of it
  bool full = false;
  for (std::size_t i = 0; i < c.bytes.size(); i += 4) {
    // Every pixel lies between black and the colour, channel by channel.
    EXPECT_EQ(c.bytes[i], 0);
    EXPECT_LE(c.bytes[i + 1], 0x80);
    full = full || c.bytes[i + 2] >= 0xe0;
  }
  EXPECT_TRUE(full);
  EXPECT_FLOAT_EQ(fonts.text->text_width("", 14), 0);
  EXPECT_NEAR(fonts.text->text_width("WW", 14), 2 * fonts.text->text_width("W", 14), 1e-3);
}

}  // namespace
}  // namespace calv
