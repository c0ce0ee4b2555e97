// The tab bar, the session pane, the mosaic and its menus drawn by a real App in the
// headless window, driven through the same input a person gives.
#include <thread>

#include <imgui.h>

#include "app/sftp/sftp_panel.hpp"
#include "app/workspace/workspace_fixture.hpp"
#include "app/workspace/mosaic_view.hpp"
#include "app/workspace/session_pane.hpp"
#include "app/workspace/tab_bar.hpp"
#include "session/term_view/term_view.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

using Ids = std::vector<std::optional<std::uint64_t>>;
using std::nullopt;

// Each helper works on the running App through the driver, so go() has to come first in a test:
// until then ui is null and has(), rect_of(), press() and release() would dereference it. Labels
// and rectangles come from the last frame drawn, so a state change shows up in them only after
// another shell->step().
struct PanesUi : WorkspaceFixture {
  std::unique_ptr<UiDriver> ui;
  App& go() {
    App& a = started();
    ui = app_driver();
    return a;
  }
  bool has(std::string_view label) const { return ui->find(label).has_value(); }
  // Counts exact label matches in the last frame, for labels that may be drawn once per pane,
  // where has() would only tell that there is at least one.
  std::size_t count(std::string_view label) const {
    std::size_t n = 0;
    for (const auto& e : app->drawn.ui_elements) n += e.label == label;
    return n;
  }
  // The label must be on screen: the optional is dereferenced without a check, so tests assert or
  // arrange its presence beforehand.
  Rect rect_of(std::string_view label) const { return ui->find(label)->rect; }
  void move(Vec2 p) { shell->step({ev::PointerMoved{p}}); }
  void press(Vec2 p) { shell->step({ev::PointerMoved{p}, ui->press(p)}); }
  void release(Vec2 p) { shell->step({ev::PointerMoved{p}, ui->release(p)}); }
  // A drag over several frames, as a hand makes it.
  void drag(Vec2 from, Vec2 to) {
    press(from);
    // The sixth move lands exactly on the target: from x = 0 to x = 60 the pointer visits 10, 20,
    // 30, 40, 50 and 60, each in its own frame.
    for (int i = 1; i <= 6; ++i)
      move(Vec2{from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6});
    release(to);
    // One more frame, so that the elements and rectangles read next reflect what the release
    // changed.
    shell->step();
  }
};

TEST(TabItems, ListWidthsColoursAndTheViewText) {
  std::vector<std::unique_ptr<Session>> sessions;
  auto s = std::make_unique<Session>();
  s->id = 42;
  s->name = "web";
  s->entry_kind = EntryKind::Vnc;
  sessions.push_back(std::move(s));
  auto tabs = build_tab_items(true, sessions);
  // Dashboard, journal and one session make three; passing false further down drops the journal
  // and leaves two.
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].label, "Tableau de bord");
  EXPECT_FALSE(tabs[0].closable);
  EXPECT_FALSE(tabs[0].show_dot);
  EXPECT_EQ(tabs[0].kind, 255);
  EXPECT_EQ(tabs[1].label, "Journal");
  EXPECT_TRUE(tabs[1].closable);
  EXPECT_EQ(tabs[2].view, MainView::of_session(42));
  EXPECT_TRUE(tabs[2].show_dot);
  EXPECT_EQ(tabs[2].kind, 3);
  EXPECT_EQ(build_tab_items(false, sessions).size(), 2u);
  EXPECT_EQ(tab_width(100, false, false), 148);  // the dashboard: label + 48
  // With both flags set the tab needs 30 more than the dashboard's: 100 + 78 instead of 100 + 48.
  EXPECT_EQ(tab_width(100, true, true), 178);
  EXPECT_EQ(main_view_fmt(MainView::of_session(7)), "Session(7)");
  EXPECT_EQ(main_view_fmt(MainView::log()), "Log");
  EXPECT_EQ(tab_kind_colour(2), (Rgba{0x2e, 0x9e, 0x6a, 255}));
  EXPECT_EQ(tab_kind_colour(0), (Rgba{226, 169, 59, 255}));
}

TEST(PaneFigures, BarHeightsFontSftpWidthDropSideAndPickerBox) {
  struct Bar {
    bool fs, mosaic;
    std::uint8_t mode;
    bool headers;
    float h;
  };
  // Fullscreen wins over everything and gives 0. A single session follows the mode: 40, 30 or 0.
  // In the mosaic only the headers flag counts, so mode 2 still gives 30 with headers on, and mode
  // 0 gives 0 with them off.
  for (const Bar& b : std::vector<Bar>{{true, false, 0, true, 0},  {false, false, 0, true, 40},
                                       {false, false, 1, true, 30}, {false, false, 2, true, 0},
                                       {false, true, 2, true, 30},  {false, true, 0, false, 0},
                                       {true, true, 0, true, 0}})
    EXPECT_EQ(session_bar_height(b.fs, b.mosaic, b.mode, b.headers), b.h);
  EXPECT_EQ(clamped_term_font(40), 32);
  EXPECT_EQ(clamped_term_font(6), 8);
  auto width = [](float w) {
    // An absent panel is turned into width 0, so the 560 case can sit beside the others. The
    // remaining figures fit 40 % of the width held between 300 and 420: 1000 gives 400, 2000 would
    // give 800 and stops at 420, 600 would give 240 and is raised to 300.
    auto r = sftp_panel_rect(Rect{0, 0, w, 100}, 1);
    return r ? r->right - r->left : 0.0f;
  };
  EXPECT_EQ(width(560), 0);
  EXPECT_EQ(width(1000), 400);
  EXPECT_EQ(width(2000), 420);
  EXPECT_EQ(width(600), 300);
  // The arguments are the pointer's position as fractions of the pane, and the nearest edge wins:
  // 0 left, 1 right, 2 top, 3 bottom. At (0.5, 0.97) the bottom is 0.03 away and every other edge
  // is further.
  EXPECT_EQ(drop_side(0.2f, 0.5f), 0);
  EXPECT_EQ(drop_side(0.5f, 0.5f), 0);  // ties keep the earlier side
  EXPECT_EQ(drop_side(0.9f, 0.5f), 1);
  EXPECT_EQ(drop_side(0.5f, 0.05f), 2);
  EXPECT_EQ(drop_side(0.5f, 0.97f), 3);
  // A tall pane leaves the box its full 344. At 200 it is cut to 180, 20 less than the pane, and
  // at 50 it keeps a floor of 60 even though that exceeds the pane.
  EXPECT_EQ(empty_pane_box_height(1000, 8), 344);
  EXPECT_EQ(empty_pane_box_height(200, 8), 180);
  EXPECT_EQ(empty_pane_box_height(50, 0), 60);
}

TEST_F(PanesUi, TabsShowCloseAndShortenTheirLabels) {
  App& a = go();
  // The limit is 26 characters, ellipsis included: these 31 become the first 25 plus "…", while
  // the next name, exactly 26 long, stays whole.
  std::uint64_t s1 = add_session(entry_id(0), "Serveur de production principal").id;  // 31 characters
  std::uint64_t s2 = add_session(entry_id(1), "Exactement vingt-six lettr").id;      // 26
  a.nav.log_tab_shown = true;
  shell->step();
  EXPECT_TRUE(has("Onglet Tableau de bord"));
  EXPECT_TRUE(has("Onglet Journal"));
  EXPECT_TRUE(has("Onglet Serveur de production pri…"));
  EXPECT_TRUE(has("Onglet Exactement vingt-six lettr"));
  ASSERT_TRUE(ui->click("Onglet Serveur de production pri…"));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s1));
  shell->step();
  // The session area took the rest of the central panel under its title bar.
  EXPECT_TRUE(has("Fermer la session"));
  EXPECT_TRUE(has("Scinder l'écran"));
  EXPECT_TRUE(has("Fichiers du serveur"));  // an SSH entry
  // A middle click on the dashboard tab does nothing; on the journal it closes it.
  Vec2 home = rect_of("Onglet Tableau de bord").center();
  ui->click_at(home, PointerButton::Middle);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s1));
  ui->click_at(rect_of("Onglet Journal").center(), PointerButton::Middle);
  EXPECT_FALSE(a.nav.log_tab_shown);
  // Closing the journal changes the tab strip, so a new frame is drawn before the next click looks
  // up its tab's rectangle.
  shell->step();
  ASSERT_TRUE(ui->click("Onglet Exactement vingt-six lettr"));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
  ASSERT_TRUE(ui->click("Onglet Tableau de bord"));
  EXPECT_EQ(a.nav.main_view, MainView::home());
  shell->step();
  EXPECT_FALSE(has("Fermer la session"));
}

TEST_F(PanesUi, TitleBarFollowsTheSessionBarSetting) {
  App& a = go();
  std::uint64_t s = add_session(entry_id(0)).id;
  show(s);
  shell->step();
  // Drawn rectangles include the window's zoom while the expected sizes are in points. What is
  // measured is the button inside the bar, not the bar itself.
  const float z = a.window.applied_zoom;
  EXPECT_FLOAT_EQ(rect_of("Fermer la session").bottom - rect_of("Fermer la session").top, 30 * z);
  a.doc.data->settings.session_bar = 1;
  shell->step();
  EXPECT_FLOAT_EQ(rect_of("Fermer la session").bottom - rect_of("Fermer la session").top, 26 * z);
  a.doc.data->settings.session_bar = 2;
  shell->step();
  EXPECT_FALSE(has("Fermer la session"));
  // Hiding the bar must not hide the session: it is still among those drawn.
  EXPECT_TRUE(a.mosaic.drawn_sessions.count(s));
}

TEST_F(PanesUi, MosaicPanesHeadersEmptyPanePickerAndDividers) {
  App& a = go();
  std::uint64_t s1 = add_session(entry_id(0), "alpha").id;
  std::uint64_t s2 = add_session(entry_id(1), "beta").id;
  std::uint64_t s3 = add_session(entry_id(2), "gamma").id;
  show(s1);
  // The layout is written straight into the state: pane 0 holds alpha, pane 1 is empty, and beta
  // and gamma have only their tabs.
  a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(s1), Layout::leaf(nullopt));
  shell->step();
  EXPECT_EQ(count("Fermer le volet"), 1u);
  EXPECT_EQ(count("Fermer ce volet"), 1u);  // the empty pane
  // The empty pane offers the sessions no pane holds.
  EXPECT_TRUE(has("beta"));
  ASSERT_TRUE(ui->click("gamma"));
  EXPECT_EQ(leaves(), (Ids{s1, s3}));
  EXPECT_EQ(a.mosaic.active_pane, 1u);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s3));
  // The first header's split buttons: a new pane under pane 0 takes the free session.
  ASSERT_TRUE(ui->click("Scinder en dessous"));
  // Beta was the only session without a pane. It lands between the two others because pane 0
  // became a split of its own inside the root's left half, so index 1 now means beta where it
  // meant gamma just before.
  EXPECT_EQ(leaves(), (Ids{s1, s2, s3}));
  EXPECT_EQ(a.mosaic.active_pane, 1u);
  shell->step();

  // The root divider: dragged past the right edge it stops at 0.9; a double click halves.
  const Rect area = a.mosaic.session_rects.at(s1);
  // Alpha's right edge is also the left half's edge, so 3 points past it, scaled by the zoom,
  // falls on the root divider.
  const float divider_x = area.right + 3 * a.window.applied_zoom;
  const float mid_y = (area.top + area.bottom) / 2;
  drag(Vec2{divider_x, mid_y}, Vec2{1430, mid_y});
  EXPECT_FLOAT_EQ(a.mosaic.layout->as_split().ratio, 0.9f);
  shell->step();
  // The divider has moved, so its position is read again from the frame just drawn; a double click
  // at the old x would miss it.
  const Rect after = a.mosaic.session_rects.at(s1);
  const float new_x = after.right + 3 * a.window.applied_zoom;
  ui->click_at(Vec2{new_x, mid_y});
  shell->step({ev::PointerMoved{Vec2{new_x, mid_y}}, ui->press(Vec2{new_x, mid_y}, PointerButton::Primary, 0.1),
               ui->release(Vec2{new_x, mid_y}, PointerButton::Primary, 0.15)});
  shell->step();
  EXPECT_FLOAT_EQ(a.mosaic.layout->as_split().ratio, 0.5f);
}

TEST_F(PanesUi, DraggingATabOntoAPaneShowsItThere) {
  App& a = go();
  std::uint64_t s1 = add_session(entry_id(0), "alpha").id;
  std::uint64_t s2 = add_session(entry_id(1), "beta").id;
  show(s1);
  a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(s1), Layout::leaf(nullopt));
  shell->step();
  // This is the rectangle of the empty pane's close button, used to locate the pane: the drop
  // point is 40 above the button's top left corner.
  const Rect pane1 = a.drawn.ui_elements.empty() ? Rect{} : rect_of("Fermer ce volet");
  drag(rect_of("Onglet beta").center(), Vec2{pane1.left, pane1.top - 40});
  // Still two leaves: the dropped session fills the empty pane instead of splitting it.
  EXPECT_EQ(leaves(), (Ids{s1, s2}));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
}

TEST_F(PanesUi, DraggingATabBesideTheSingleSessionSplitsTheScreen) {
  App& a = go();
  std::uint64_t s1 = add_session(entry_id(0), "alpha").id;
  std::uint64_t s2 = add_session(entry_id(1), "beta").id;
  show(s1);
  shell->step();
  const Rect area = a.mosaic.session_rects.at(s1);
  // A fifth of the way across at mid-height, the left edge is the nearest (0.2 against 0.5 for top
  // and bottom), so beta must end up before alpha. No layout exists yet; the drop has to create
  // it.
  const Vec2 left{area.left + (area.right - area.left) * 0.2f, (area.top + area.bottom) / 2};
  drag(rect_of("Onglet beta").center(), left);
  ASSERT_TRUE(a.mosaic.layout);
  EXPECT_EQ(leaves(), (Ids{s2, s1}));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
}

// The session dragged beside the shown one has the keyboard in its new pane at once: the
// person types there without clicking it first.
TEST_F(PanesUi, TheSessionDroppedBesideTakesTheKeyboard) {
  App& a = go();
  Session& alpha = add_shell(entry_id(0), "alpha");
  Session& beta = add_shell(entry_id(1), "beta");
  show(beta.id);  // beta was seen once, and had the keyboard then
  shell->step();
  shell->step();
  show(alpha.id);
  shell->step();
  shell->step();
  // A view has the keyboard when its focus_frame equals ImGui's current frame number. A number
  // left from an earlier frame does not count, which is why beta's first showing cannot satisfy
  // the check at the end.
  ASSERT_EQ(term_view_state(*alpha.term()).focus_frame, ImGui::GetFrameCount());
  const Rect area = a.mosaic.session_rects.at(alpha.id);
  const Vec2 right{area.left + (area.right - area.left) * 0.8f, (area.top + area.bottom) / 2};
  drag(rect_of("Onglet beta").center(), right);
  ASSERT_TRUE(a.mosaic.layout);
  EXPECT_EQ(leaves(), (Ids{alpha.id, beta.id}));
  shell->step();
  shell->step();
  EXPECT_EQ(term_view_state(*beta.term()).focus_frame, ImGui::GetFrameCount()) << "the new pane has no keyboard";
  EXPECT_NE(term_view_state(*alpha.term()).focus_frame, ImGui::GetFrameCount());
}

TEST_F(PanesUi, FullscreenBarShowsAtTheTopEdgeAndHidesAfterItsDelay) {
  App& a = go();
  std::uint64_t s1 = add_session(entry_id(0), "alpha").id;
  show(s1);
  shell->step();
  a.dispatch(act::ToggleSessionFullscreen{s1});
  move(Vec2{700, 400});
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Fullscreen);
  EXPECT_FALSE(a.sessions.fullscreen_bar_shown);
  move(Vec2{700, 1});
  EXPECT_TRUE(a.sessions.fullscreen_bar_shown);
  EXPECT_TRUE(has("Quitter le plein écran"));
  // The pointer leaves the top edge before the clock moves. The bar is still there 1000 ms later
  // and gone at 1300 ms, so the delay lies between the two; the test clock is advanced by hand,
  // without real waiting.
  move(Vec2{700, 400});
  clock.advance(std::chrono::milliseconds(1000));
  shell->step();
  EXPECT_TRUE(a.sessions.fullscreen_bar_shown);
  clock.advance(std::chrono::milliseconds(300));
  shell->step();
  EXPECT_FALSE(a.sessions.fullscreen_bar_shown);
  // Within 68 points of the top the bar stays.
  move(Vec2{700, 1});
  move(Vec2{700, 60});
  // Well beyond the hiding delay measured above, so only the pointer's height can be keeping the
  // bar.
  clock.advance(std::chrono::milliseconds(2000));
  shell->step();
  EXPECT_TRUE(a.sessions.fullscreen_bar_shown);
  ASSERT_TRUE(ui->click("Quitter le plein écran"));
  EXPECT_FALSE(a.sessions.session_fullscreen);
}

TEST_F(PanesUi, AnEndedShellShowsTheBandAndItsButtons) {
  go();
  Session& s = add_shell(entry_id(0), "coquille", "exit 3");
  show(s.id);
  // The command is a real process that ends in its own time, so frames are run until the session
  // reports its end rather than for a fixed number; the band is looked for only after that.
  ASSERT_TRUE(run_until_ended(s));
  shell->step();
  EXPECT_TRUE(has("Fermer l'onglet"));
  EXPECT_TRUE(has("Reconnecter"));
  // Whichever end the poll noticed first: the reader's end of file or the exit code.
  const std::string text = s.term()->status().text;
  EXPECT_TRUE(text == "Session terminée" || text == "Session terminée (code 3)") << text;
}

}  // namespace
}  // namespace calv::testing
