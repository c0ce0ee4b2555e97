/*
 * Exercises the list of clickable elements that widgets record while a frame is drawn. Recording
 * goes to a pending list kept per thread; frame start empties the application's list and discards
 * pending leftovers, and frame end appends what was recorded since. Taking the pending list
 * directly also empties it, which the last test relies on to compare two threads.
 */
#include "ui/ui_elements.hpp"

#include <gtest/gtest.h>

#include <thread>

using calv::Rect;
using calv::UiElement;
using calv::UiKind;

TEST(UiElements, TrimsLabelsAndSkipsBlankOnes) {
  std::vector<UiElement> app;
  calv::ui_elements_frame_start(app);
  calv::record_ui_element("   ", UiKind::Button, {});
  calv::record_ui_element("\xC2\xA0\t\n", UiKind::Button, {});  // no-break space, tab, newline
  // The trailing bytes are U+2000, a three-byte Unicode space, so trimming has to work on whole
  // characters and not on single bytes.
  calv::record_ui_element("  Enregistrer \xE2\x80\x80", UiKind::Button, {1, 2, 3, 4});
  calv::record_ui_element("\xC2\xA0Réglages", UiKind::Setting, {});
  calv::record_ui_element("Réglages", UiKind::Setting, {});  // drawn twice: recorded twice
  calv::ui_elements_frame_end(app);
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(app[0], (UiElement{"Enregistrer", "bouton", Rect{1, 2, 3, 4}}));
  EXPECT_EQ(app[1].label, "Réglages");
  EXPECT_EQ(app[1].kind, "réglage");
  EXPECT_EQ(app[2].label, "Réglages");
}

TEST(UiElements, FrameOrderAndReset) {
  std::vector<UiElement> app{{"ancien", "bouton", {}}};
  // Recorded before the frame starts, so it must not reach the final list: the four labels checked
  // below leave no room for it.
  calv::record_ui_element("reste d'une frame précédente", UiKind::Zone, {});
  calv::ui_elements_frame_start(app);
  EXPECT_TRUE(app.empty());
  // Registered directly during the frame (as the AI's register does) ...
  app.push_back({"direct 1", "zone", {}});
  calv::record_ui_element("a", UiKind::Menu, {});
  // Blank labels are dropped only when recorded; an entry pushed straight into the list stays,
  // even with an empty label.
  app.push_back({"", "bouton", {}});
  calv::record_ui_element("b", UiKind::Choice, {});
  calv::ui_elements_frame_end(app);
  // ... come first, then the recorded ones in recording order.
  ASSERT_EQ(app.size(), 4u);
  EXPECT_EQ(app[0].label, "direct 1");
  EXPECT_EQ(app[1].label, "");
  EXPECT_EQ(app[2].label, "a");
  EXPECT_EQ(app[3].label, "b");
  // Frame end has moved the pending elements out, so a second take finds none and nothing is
  // reported twice.
  EXPECT_TRUE(calv::take_frame_ui_elements().empty());

  // A frame that draws nothing clickable leaves only what was registered directly.
  calv::ui_elements_frame_start(app);
  app.push_back({"seul", "zone", {}});
  calv::ui_elements_frame_end(app);
  ASSERT_EQ(app.size(), 1u);
  EXPECT_EQ(app[0].label, "seul");
}

TEST(UiElements, KindTextsAndPerThreadLists) {
  const std::pair<UiKind, const char*> kinds[] = {
      {UiKind::Button, "bouton"},       {UiKind::Field, "champ"},  {UiKind::Choice, "choix"},
      {UiKind::Switch, "interrupteur"}, {UiKind::Menu, "menu"},    {UiKind::Setting, "réglage"},
      {UiKind::Result, "résultat"},     {UiKind::Zone, "zone"}};
  for (auto [k, text] : kinds) EXPECT_EQ(calv::ui_kind_text(k), text);

  calv::record_ui_element("ici", UiKind::Button, {});
  // The join makes the other thread record and take its list before this one looks, so a shared
  // list would already have lost "ici".
  std::thread([] {
    calv::record_ui_element("ailleurs", UiKind::Button, {});
    auto other = calv::take_frame_ui_elements();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].label, "ailleurs");
  }).join();
  auto mine = calv::take_frame_ui_elements();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].label, "ici");
}
