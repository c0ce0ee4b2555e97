// Settings rows, sections, ribbon groups and the segmented choice under the headless shell.
#include "ui/containers.hpp"

#include <gtest/gtest.h>

#include "theme/palette.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"
#include "widgets/harness.hpp"

using namespace calv;
using calv::testing::Harness;

// Draws containers in a headless frame, then measures them. A drawing test stores its code in
// h.client->main, which driver->frame() runs, and the code writes cursor positions and widths into
// captured locals that must outlive the frames. The checks follow, on those values and on the
// elements the widgets registered under their labels. A click runs the same code again, so
// counters such as `changes` add up across frames. The width and table tests call plain functions
// and draw nothing.
TEST(SettingRow, LabelColumnAtTwoWidths) {
  EXPECT_FLOAT_EQ(setting_row_label_width(1000), 600);
  EXPECT_FLOAT_EQ(setting_row_label_width(300), 180);  // the 120 for controls wins over 200
  // Both limits meet here: 320 - 120 = 200.
  EXPECT_FLOAT_EQ(setting_row_label_width(320), 200);
}

TEST(SettingRow, ControlsAlignRightCentredAndRowIsRegistered) {
  for (float width : {1000.0f, 300.0f}) {
    SCOPED_TRACE(width);
    Harness h;
    ImVec2 origin, after;
    h.client->main = [&] {
      // Sets the width the row lays itself out in; each push needs its pop before the drawing code
      // ends.
      push_region_width(width);
      origin = ImGui::GetCursorScreenPos();
      setting_row("Dossier des journaux", "", [] {
        secondary_button("Ouvrir");
        path_field(true);
      });
      after = ImGui::GetCursorScreenPos();
      pop_region_width();
    };
    h.driver->frame();
    // The row registers once, under its title, with a rectangle around its controls and not its
    // label.
    ASSERT_EQ(h.count("Dossier des journaux", "réglage"), 1);
    const UiElement e = h.driver->find("Dossier des journaux").value();
    // First drawn on the right edge, the next 8 points to its left; centred in 46 points.
    EXPECT_FLOAT_EQ(e.rect.right, origin.x + width);
    // The controls take 92 + 8 + 34 = 134, so they start at 866 in a width of 1000 and at 166 in
    // one of 300. In the second case the label column is 180 wide, so they overlap it.
    EXPECT_FLOAT_EQ(e.rect.left, origin.x + width - 92 - 8 - 34);
    // (46 - 34) / 2 leaves 6 points above and below.
    EXPECT_FLOAT_EQ(e.rect.top, origin.y + (46 - 34) / 2.0f);
    // Controls wider than their region run into the label column rather than being cut.
    if (width == 1000) {
      EXPECT_GE(e.rect.left, origin.x + setting_row_label_width(width) + 12);
    }
    // ImGui adds its item spacing after the row, so the cursor moves by more than the row's
    // height.
    EXPECT_FLOAT_EQ(after.y - origin.y, 46 + ImGui::GetStyle().ItemSpacing.y);
  }
}

TEST(SettingRow, LongDescriptionMakesItTallerAndControlsFollowTheMiddle) {
  Harness h;
  ImVec2 origin, after;
  std::string long_text;
  for (int i = 0; i < 30; ++i) long_text += "Une description qui se replie sur plusieurs lignes. ";
  h.client->main = [&] {
    push_region_width(600);
    origin = ImGui::GetCursorScreenPos();
    setting_row("Réglage", long_text, [] { secondary_button("Ok"); });
    after = ImGui::GetCursorScreenPos();
    pop_region_width();
  };
  h.driver->frame();
  // Takes off the spacing ImGui adds after an item, which leaves the height of the row itself.
  const float row_h = after.y - origin.y - ImGui::GetStyle().ItemSpacing.y;
  // More than twice the 46 points of a row without a description.
  EXPECT_GT(row_h, 100);
  const UiElement e = h.driver->find("Réglage").value();
  EXPECT_NEAR((e.rect.top + e.rect.bottom) / 2, origin.y + row_h / 2, 1.0);
}

TEST(SettingRow, OnlyTheFirstSwitchRegistersAsInterrupteur) {
  Harness h;
  bool a = false, b = false;
  h.client->main = [&] {
    push_region_width(800);
    // Both switches sit in one row, but a label can lead to only one control: the first takes it
    // and the second stays unlisted.
    setting_row("Pilotage par IA", "Désactivé.", [&] {
      ui_switch(&a);
      ui_switch(&b);
    });
    setting_row("Mode sombre", "", [&] { secondary_button("Réinitialiser"); });
    pop_region_width();
  };
  h.driver->frame();
  // Counted without a kind first: the switch stands in for the row's own "réglage" entry and is
  // not added to it.
  EXPECT_EQ(h.count("Pilotage par IA"), 1);
  EXPECT_EQ(h.count("Pilotage par IA", "interrupteur"), 1);
  EXPECT_EQ(h.count("Mode sombre", "réglage"), 1) << "the next row starts unregistered";
  ASSERT_TRUE(h.driver->click("Pilotage par IA", "interrupteur"));
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
}

TEST(SegmentedChoice, SelectsReportsChangesOnlyAndSizesItsTrack) {
  Harness h;
  std::uint8_t mode = 7;  // matches no option
  int changes = 0;
  ImVec2 before, after;
  h.client->main = [&] {
    // True only in a frame where the value changes, so `changes` counts real changes over all the
    // frames drawn.
    if (segmented_choice(mode, session_bar_mode_options())) ++changes;
    before = ImGui::GetCursorScreenPos();
    // With no options only the track's padding is left: 3 + 3 = 6 wide, at the full height of 30.
    segmented_choice_index(std::nullopt, {});
    // A size here, not a position: that of the empty track just drawn.
    after = ImGui::GetItemRectSize();
  };
  h.driver->frame();
  EXPECT_EQ(h.count("Normale", "choix"), 1);
  EXPECT_EQ(h.count("Compacte", "choix"), 1);
  EXPECT_EQ(h.count("Masquée", "choix"), 1);
  EXPECT_FLOAT_EQ(after.x, 6);
  EXPECT_FLOAT_EQ(after.y, 30);
  ASSERT_TRUE(h.driver->click("Compacte", "choix"));
  // The starting value 7 selects nothing, so this first click already counts as a change.
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(h.driver->click("Compacte", "choix"));
  EXPECT_EQ(changes, 1) << "the selected segment reports no change";
  ASSERT_TRUE(h.driver->click("Masquée", "choix"));
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(changes, 2);
  // Segments are 24 high, 3 points inside the 30-point track.
  const UiElement seg = h.driver->find("Normale").value();
  EXPECT_FLOAT_EQ(seg.rect.bottom - seg.rect.top, 24);
}

TEST(Containers, SectionAndRibbonGroupLayOutTheirContent) {
  Harness h;
  ImVec2 group_after, section_after, row_origin;
  float region = 0;
  h.client->main = [&] {
    ImVec2 start = ImGui::GetCursorScreenPos();
    ribbon_group("Nouveau", [] {
      ribbon_button("\xee\x89\x96", "Dossier", true);
      ribbon_button("\xee\x89\x96", "Entrée", true);
    });
    group_after = ImGui::GetCursorScreenPos();
    // Kept relative to the group's start, so it reads as the group's full width.
    group_after.x -= start.x;
    // The group leaves the cursor to its right, ready for another group; the section has to start
    // on a new line.
    ImGui::NewLine();
    push_region_width(700);
    settings_section("Thème", [&] {
      region = region_width();
      row_origin = ImGui::GetCursorScreenPos();
      // A row without any control is still registered under its title.
      setting_row("Mode sombre", "", [] {});
    });
    pop_region_width();
    section_after = ImGui::GetCursorScreenPos();
  };
  h.driver->frame();
  const UiElement a = h.driver->find("Dossier").value();
  const UiElement b = h.driver->find("Entrée").value();
  EXPECT_FLOAT_EQ(b.rect.left - a.rect.right, 2) << "ribbon buttons are 2 points apart";
  EXPECT_FLOAT_EQ(a.rect.bottom - a.rect.top, 62);
  // The next group starts after the content, 6 points, the separator and 8 points.
  EXPECT_FLOAT_EQ(group_after.x, (b.rect.right - a.rect.left) + 6 + 8);
  // The card takes 32 points in all from the region, so code inside a section must ask
  // region_width() again: 668 here, not 700.
  EXPECT_FLOAT_EQ(region, 700 - 32) << "the page sees the card's inner width";
  EXPECT_EQ(h.count("Mode sombre", "réglage"), 1);
}

TEST(Tables, RibbonSettingsAndChoices) {
  ASSERT_EQ(ribbon_tabs().size(), 4u);
  // These are totals of the shipped tables: adding or removing a group or a section means changing
  // the number here too.
  EXPECT_EQ(ribbon_tabs()[1].groups.size(), 6u);
  std::size_t sections = 0;
  for (const auto& c : settings_categories()) sections += c.sections.size();
  EXPECT_EQ(sections, 25u);
  EXPECT_EQ(rdp_display_size_options()[1].second, "Mise à l'échelle");
}
