// The ribbon's peek while it is collapsed.
#include "app/app_fixture.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

// Sets the collapsed ribbon and its peek directly, then checks that the peek survives a frame and
// a click inside the ribbon's rectangle, and ends with a click outside it.
TEST_F(AppFixture, RibbonPeekEndsWithAClickOutsideTheRibbon) {
  App& a = start();
  shell->step();
  a.doc.data->settings.ribbon_collapsed = true;
  a.ribbon.ribbon_peek = true;
  shell->step();
  EXPECT_TRUE(a.ribbon.ribbon_peek);
  UiDriver ui(*shell, [&]() -> const std::vector<UiElement>& { return a.drawn.ui_elements; });
  ui.click_at(Vec2{a.ribbon.ribbon_rect.left + 5, a.ribbon.ribbon_rect.top + 5});
  EXPECT_TRUE(a.ribbon.ribbon_peek);
  ui.click_at(Vec2{800, 600});
  EXPECT_FALSE(a.ribbon.ribbon_peek);
}

}  // namespace
}  // namespace calv::testing
