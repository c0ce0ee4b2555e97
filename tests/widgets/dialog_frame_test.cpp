// The dialog frame's closing rules under the headless shell.
#include "ui/dialog_frame.hpp"

#include <gtest/gtest.h>

#include "theme/palette.hpp"
#include "ui/widgets.hpp"
#include "widgets/harness.hpp"

using namespace calv;
using calv::testing::Harness;

namespace {

// Apart from the last test, which checks plain numbers, each test keeps its dialog state in locals
// and gives the harness a lambda that redraws the dialog in each frame. Input passed to the shell
// or driver is judged by dialog_frame during such a redraw, and its true result is what clears the
// open flag that the test then reads. Frames therefore have to run before an input, so that the
// dialog has been on screen and the element list holds positions to aim at.
const std::string kGear = "\xee\x89\xb0";  // U+E270

struct Dialog {
  std::string id, title;
  bool open = false;
  bool backdrop = true;
  float width = 480;
  int frames = 0;
  void draw() {
    if (!open) return;
    ++frames;
    DialogRequest rq{id, kGear, palette().accent, width, title, "Sous-titre", backdrop};
    // The flag falls only after the whole card has been drawn, so the closing frame still counts
    // in frames and the next draw returns early.
    if (dialog_frame(rq, [] { note_label("Contenu du dialogue"); })) open = false;
  }
};

}  // namespace

TEST(DialogFrame, EscapeClosesOnlyTheTopmostAndNeverInTheFirstFrame) {
  Harness h;
  Dialog a{"about", "À propos"}, b{"help", "Raccourcis clavier"};
  h.client->dialogs = [&] {
    a.draw();
    b.draw();
  };
  a.open = true;
  h.driver->frame();
  b.open = true;
  // Escape in B's first frame: B is not topmost yet, so it stays.
  h.shell->step({ev::KeyEvent{Key::Escape, true, false, {}}, ev::KeyEvent{Key::Escape, false, false, {}}});
  EXPECT_EQ(b.frames, 1);
  EXPECT_TRUE(b.open);
  if (!a.open) {  // A was topmost at the end of the frame before: that Escape was A's.
    // Either outcome for A is accepted here; reopening it guarantees that both dialogs are open
    // when the next Escape arrives.
    a.open = true;
    h.driver->frame();
  }
  h.driver->frame();
  h.driver->press_key(Key::Escape);
  EXPECT_TRUE(a.open) << "only the topmost dialog closes";
  EXPECT_FALSE(b.open);
  // B was still painted in the frame it closed; A is topmost from the frame after.
  h.driver->frame();
  h.driver->press_key(Key::Escape);
  EXPECT_FALSE(a.open);
}

TEST(DialogFrame, EscapeInTheFirstFrameOfALoneDialogDoesNotClose) {
  Harness h;
  Dialog d{"delete", "Confirmer la suppression"};
  h.client->dialogs = [&] { d.draw(); };
  // This frame runs with the dialog closed, so frames stays 0 and the step below is really its
  // first one.
  h.driver->frame();
  d.open = true;
  h.shell->step({ev::KeyEvent{Key::Escape, true, false, {}}, ev::KeyEvent{Key::Escape, false, false, {}}});
  EXPECT_EQ(d.frames, 1);
  EXPECT_TRUE(d.open);
}

TEST(DialogFrame, PressInTheCardReleasedOnTheBackdropIsNotAClick) {
  Harness h;
  Dialog d{"settings", "Paramètres"};
  d.open = true;
  h.client->dialogs = [&] { d.draw(); };
  h.driver->frame();
  h.driver->frame();
  const Vec2 card = h.driver->find("Fermer Paramètres")->rect.center();
  // The button is 30 wide and ends 14 points from the card's right edge, so its centre lies 29
  // from that edge and this point 229, well within the 480-point card.
  const Vec2 inside{card.x - 200, card.y + 60};
  const Vec2 backdrop{5, 5};
  h.driver->frame({ev::PointerMoved{inside}, h.driver->press(inside), ev::PointerMoved{backdrop},
                   h.driver->release(backdrop)});
  EXPECT_TRUE(d.open);
  // A drag on the backdrop is not a click either.
  h.driver->frame({ev::PointerMoved{backdrop}, h.driver->press(backdrop),
                   ev::PointerMoved{Vec2{60, 300}}, ev::PointerMoved{Vec2{200, 500}},
                   h.driver->release(Vec2{200, 500}, PointerButton::Primary, 0.3)});
  EXPECT_TRUE(d.open);
  // Same point as in the two gestures above: this proves that they failed because of the movement,
  // not because the point missed the backdrop.
  h.driver->click_at(backdrop);
  EXPECT_FALSE(d.open) << "a real click on the backdrop closes it";
}

TEST(DialogFrame, NoBackdropCloseWhenForbiddenAndNothingBelowIsClicked) {
  Harness h;
  Dialog d{"master", "Mot de passe maître"};
  d.open = true;
  d.backdrop = false;
  int below = 0;
  Response under;
  h.client->main = [&] {
    under = primary_button("Dessous");
    if (under.clicked) ++below;
  };
  h.client->dialogs = [&] { d.draw(); };
  h.driver->frame();
  h.driver->frame();
  h.driver->click_at(under.rect().center());
  EXPECT_TRUE(d.open);
  EXPECT_EQ(below, 0) << "the backdrop takes the click";
}

TEST(DialogFrame, CloseButtonIsRegisteredAndClosesAndTheCardNarrowsOnSmallScreens) {
  Harness h(Vec2{400, 600});
  Dialog d{"settings", "Paramètres"};
  d.open = true;
  // Wider than the 400-point window: the card is cut to 360, leaving 20 points on each side.
  d.width = 640;
  h.client->dialogs = [&] { d.draw(); };
  h.driver->frame();
  h.driver->frame();
  ASSERT_EQ(h.count("Fermer Paramètres", "bouton"), 1);
  const Rect close = h.driver->find("Fermer Paramètres")->rect;
  EXPECT_FLOAT_EQ(close.right - close.left, 30);
  // A 360-point card from x = 20: the button ends 14 points inside its right edge.
  EXPECT_FLOAT_EQ(close.right, 20 + 360 - 14);
  ASSERT_TRUE(h.driver->click("Fermer Paramètres"));
  EXPECT_FALSE(d.open);
}

TEST(DialogFrame, EscapeWhileAPopupIsOpenDoesNotClose) {
  Harness h;
  bool open = true;
  h.client->dialogs = [&] {
    if (!open) return;
    DialogRequest rq{"import", kGear, palette().accent, 480, "Importer", "", true};
    if (dialog_frame(rq, [] {
          Response b = secondary_button("Importer");
          import_menu_popup(b, "dlg_import");
        }))
      open = false;
  };
  h.driver->frame();
  h.driver->frame();
  ASSERT_TRUE(h.driver->click("Importer"));
  // Without an open popup the first Escape would go to the dialog and prove nothing about
  // priority.
  ASSERT_EQ(h.count("PuTTY", "menu"), 1);
  h.driver->press_key(Key::Escape);
  h.driver->frame();
  EXPECT_TRUE(open) << "the Escape went to the popup";
  EXPECT_EQ(h.count("PuTTY", "menu"), 0);
  h.driver->press_key(Key::Escape);
  EXPECT_FALSE(open);
}

TEST(DialogFrame, TableHoldsEveryDialog) {
  EXPECT_EQ(dialog_table().size(), 26u);
  // The result may exceed the argument: 500 still gives 640, while 2000 gives no more than 940.
  EXPECT_FLOAT_EQ(settings_dialog_width(500), 640);
  EXPECT_FLOAT_EQ(settings_dialog_width(2000), 940);
  EXPECT_FLOAT_EQ(records_dialog_width(1000), 920);
}
