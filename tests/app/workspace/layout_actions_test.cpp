// The layout actions through a real App: presets, splits, placing beside, panes, zoom,
// full screen, declutter, simultaneous typing and the workspaces with their texts, and what
// happens when a session closes.
#include "app/workspace/workspace_fixture.hpp"

namespace calv::testing {
namespace {

using Ids = std::vector<std::optional<std::uint64_t>>;
using std::nullopt;

// The return value tells whether the action belongs to the layout group, not whether it changed
// anything. The eight actions in the loop find no mosaic and no workspace 9 to act on and still
// return true, and none of them may create a pane tree on the way.
TEST_F(WorkspaceFixture, OnlyTheFourteenLayoutActionsAreTaken) {
  App& a = started();
  EXPECT_FALSE(a.apply_layout_action(act::SelectEntry{1}));
  EXPECT_FALSE(a.apply_layout_action(act::ShowTab{MainView::home()}));
  EXPECT_FALSE(a.apply_layout_action(act::ToggleDetached{1}));
  // Taken even when they do nothing.
  for (const Action& x : std::vector<Action>{act::SplitPane{0, 1}, act::ShowInPane{0, 1}, act::ClosePane{0},
                                             act::EqualizePanes{}, act::LeaveMosaic{}, act::ZoomPane{},
                                             act::OpenWorkspace{9}, act::DeleteWorkspace{9}}) {
    EXPECT_TRUE(a.apply_layout_action(x));
  }
  EXPECT_FALSE(a.mosaic.layout.has_value());
}

// A preset rebuilds the tree from an ordered list of sessions. With the mosaic on, the list starts
// with the sessions in the panes; otherwise it starts with the shown session, followed by the
// others in tab order.
TEST_F(WorkspaceFixture, PresetsFillPanesInOrderAndCountEmptyOnes) {
  App& a = started();
  std::uint64_t s1 = add_session(0).id, s2 = add_session(0).id, s3 = add_session(0).id;
  show(s2);
  a.dispatch(act::ApplyLayoutPreset{LayoutPreset::Grid2x2});
  // The shown session first, then the others in tab order; one empty pane.
  EXPECT_EQ(leaves(), (Ids{s2, s1, s3, nullopt}));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
  EXPECT_EQ(status(), "1 volet(s) vide(s) : glissez-y un onglet ou choisissez une session");

  // Re-applied with the mosaic on: the panes' sessions first, in pane order.
  show(s3);
  // s3 is on view but sits in the grid's third filled pane, so it comes after s2 and s1 and finds
  // no place among two panes. The view goes back to s2, the session in the first pane.
  a.dispatch(act::ApplyLayoutPreset{LayoutPreset::SideBySide});
  EXPECT_EQ(leaves(), (Ids{s2, s1}));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));

  // Six sessions side by side: two shown, the rest stay in their tabs.
  a.dispatch(act::LeaveMosaic{});
  std::uint64_t s4 = add_session(0).id;
  add_session(0);
  add_session(0);
  show(s4);
  // The message about an empty pane could still be in the status line; clearing it lets the empty
  // text below prove that a preset with every pane filled reports nothing.
  a.window.status.reset();
  a.dispatch(act::ApplyLayoutPreset{LayoutPreset::SideBySide});
  EXPECT_EQ(leaves(), (Ids{s4, s1}));
  EXPECT_EQ(status(), "");
  EXPECT_EQ(a.sessions.sessions.size(), 6u);
}

// The second field of PlaceBesideActive is the side. Side 1 makes a left-right split with the new
// session second, side 2 a stacked split with the new session first, and side 3 a stacked split
// with it second. The placed session becomes the active one, so active_pane goes 1, 0, 1.
TEST_F(WorkspaceFixture, SplitPlaceShowAndClosePanes) {
  App& a = started();
  std::uint64_t s1 = add_session(0).id, s2 = add_session(0).id, s3 = add_session(0).id;
  show(s1);
  // Mosaic off: beside the shown session, right and left.
  a.dispatch(act::PlaceBesideActive{s2, 1});
  EXPECT_EQ(*a.mosaic.layout, Layout::split(true, 0.5f, Layout::leaf(s1), Layout::leaf(s2)));
  EXPECT_EQ(a.mosaic.active_pane, 1u);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
  a.dispatch(act::LeaveMosaic{});
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));  // the active pane's session
  a.dispatch(act::PlaceBesideActive{s3, 2});
  EXPECT_EQ(*a.mosaic.layout, Layout::split(false, 0.5f, Layout::leaf(s3), Layout::leaf(s2)));
  EXPECT_EQ(a.mosaic.active_pane, 0u);
  // Mosaic on: s2 leaves its pane and goes below the active one.
  a.dispatch(act::PlaceBesideActive{s2, 3});
  // The leaf that s2 left is emptied but not removed. Panes are numbered in tree order, so the
  // pair s3 and s2 takes 0 and 1 and the emptied leaf becomes pane 2.
  EXPECT_EQ(leaves(), (Ids{s3, s2, nullopt}));
  EXPECT_EQ(a.mosaic.active_pane, 1u);

  // Split pane 2: the first session no pane holds joins at its right.
  a.mosaic.zoomed_pane = s3;
  // The split has to end the maximised state set just above, or the new pane would stay hidden
  // behind s3.
  a.dispatch(act::SplitPane{2, 1});
  EXPECT_EQ(leaves(), (Ids{s3, s2, nullopt, s1}));
  EXPECT_EQ(a.mosaic.active_pane, 3u);
  EXPECT_FALSE(a.mosaic.zoomed_pane);

  // Show in pane: moves s1 out of pane 3 into pane 2.
  a.sessions.sessions[0]->focus_wanted = false;
  // Element 0 is s1, the first session added. Its flag was cleared just before, so the true
  // checked below can come from this action alone.
  a.dispatch(act::ShowInPane{2, s1});
  EXPECT_EQ(leaves(), (Ids{s3, s2, s1, nullopt}));
  EXPECT_EQ(a.mosaic.active_pane, 2u);
  EXPECT_TRUE(a.sessions.sessions[0]->focus_wanted);

  // Close pane 3 (empty): its split's other child takes its place.
  a.dispatch(act::ClosePane{3});
  EXPECT_EQ(leaves(), (Ids{s3, s2, s1}));
  EXPECT_EQ(a.mosaic.active_pane, 2u);
  // Beyond the last pane: the mosaic is left.
  a.dispatch(act::ClosePane{5});
  EXPECT_FALSE(a.mosaic.layout);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s1));
}

// s9 is on view but in no pane, so a view that moved can be told from one left alone. Removing
// pane 1 leaves a single leaf, which ends the mosaic. With active 0 the remaining pane is the
// active one and s1 comes on view; with active 1 the active pane itself is closed and the view
// stays on s9.
TEST_F(WorkspaceFixture, ClosingTheSecondOfTwoPanesShowsThePaneLeftOnlyWhenItWasActive) {
  App& a = started();
  std::uint64_t s1 = add_session(0).id, s2 = add_session(0).id, s9 = add_session(0).id;
  for (std::size_t active : {0u, 1u}) {
    SCOPED_TRACE(active);
    a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(s1), Layout::leaf(s2));
    a.mosaic.active_pane = active;
    show(s9);
    a.dispatch(act::ClosePane{1});
    EXPECT_FALSE(a.mosaic.layout);
    EXPECT_EQ(a.nav.main_view, MainView::of_session(active == 0 ? s1 : s9));
  }
}

TEST_F(WorkspaceFixture, ZoomEqualiseAndShowingASessionInThePanes) {
  App& a = started();
  std::uint64_t s1 = add_session(0).id, s2 = add_session(0).id, s3 = add_session(0).id;
  a.mosaic.layout = Layout::split(true, 0.7f, Layout::leaf(s1), Layout::split(true, 0.2f, Layout::leaf(s2),
                                                                               Layout::leaf(nullopt)));
  // Both splits have the same orientation and count as one row of three panes, so the outer ratio
  // goes from 0.7 to 1/3. The empty pane gets a full share.
  a.dispatch(act::EqualizePanes{});
  EXPECT_FLOAT_EQ(a.mosaic.layout->as_split().ratio, 1.0f / 3.0f);
  a.dispatch(act::ZoomPane{s2});
  EXPECT_EQ(a.mosaic.zoomed_pane, s2);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
  // Showing another session un-maximises and puts it into the active pane.
  a.mosaic.active_pane = 7;
  // Pane 7 does not exist, so s3 goes into the empty pane 2 and active_pane is not touched. s1
  // already has a pane, so showing it moves nothing and makes pane 0 active.
  a.show_session_in_pane(s3);
  EXPECT_FALSE(a.mosaic.zoomed_pane);
  EXPECT_EQ(leaves(), (Ids{s1, s2, s3}));
  EXPECT_EQ(a.mosaic.active_pane, 7u);  // left as it was
  a.show_session_in_pane(s1);
  EXPECT_EQ(a.mosaic.active_pane, 0u);
  a.dispatch(act::ZoomPane{nullopt});
  EXPECT_FALSE(a.mosaic.zoomed_pane);
}

TEST_F(WorkspaceFixture, NewSessionsTakeTheFirstEmptyPane) {
  App& a = started();
  std::uint64_t s1 = add_session(0).id;
  // One id for three columns leaves panes 1 and 2 empty, and the new session takes the lower one.
  // The maximised state must end with it, or s1 would go on covering the pane just filled.
  a.mosaic.layout = preset_layout(LayoutPreset::ThreeColumns, std::vector<std::uint64_t>{s1});
  a.mosaic.zoomed_pane = s1;
  std::uint64_t s2 = add_session(0).id;
  a.place_new_session(s2);
  EXPECT_EQ(leaves(), (Ids{s1, s2, nullopt}));
  EXPECT_EQ(a.mosaic.active_pane, 1u);
  EXPECT_FALSE(a.mosaic.zoomed_pane);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
}

TEST_F(WorkspaceFixture, SessionFullscreenEntersAndLeaves) {
  App& a = started();
  // With no session on view the flag must stay false, or the next toggle would count as leaving
  // full screen.
  a.dispatch(act::ToggleSessionFullscreen{});
  EXPECT_EQ(status(), "Ouvrez d'abord une session");
  EXPECT_EQ(status_kind(), StatusKind::Error);
  EXPECT_FALSE(a.sessions.session_fullscreen);

  std::uint64_t s1 = add_session(0).id, s2 = add_session(0).id;
  a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(s1), Layout::leaf(s2));
  a.dispatch(act::ToggleSessionFullscreen{s2});
  EXPECT_TRUE(a.sessions.session_fullscreen);
  EXPECT_EQ(a.mosaic.zoomed_pane, s2);
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s2));
  EXPECT_EQ(a.mosaic.window_fullscreen_request, true);
  EXPECT_EQ(status(), "Plein écran : amenez la souris en haut de l'écran pour afficher la barre de contrôle");
  a.dispatch(act::ToggleSessionFullscreen{s2});
  EXPECT_FALSE(a.sessions.session_fullscreen);
  EXPECT_FALSE(a.mosaic.zoomed_pane);  // full screen had set it
  EXPECT_EQ(a.mosaic.window_fullscreen_request, false);

  // Already maximised: it stays after full screen; without the bar setting, the F11 text.
  a.doc.data->settings.fullscreen_bar = false;
  // Leaving full screen undoes a maximised pane only if full screen set it. s1 was maximised
  // beforehand, so it stays that way during full screen, although the action names s2, and after
  // it.
  a.mosaic.zoomed_pane = s1;
  a.dispatch(act::ToggleSessionFullscreen{s2});
  EXPECT_EQ(status(), "Plein écran : F11 pour quitter");
  EXPECT_EQ(a.mosaic.zoomed_pane, s1);
  a.dispatch(act::ToggleSessionFullscreen{});
  EXPECT_EQ(a.mosaic.zoomed_pane, s1);
}

// The first toggle keeps the present values in declutter_saved before it changes them; the second
// writes them back and drops the copy. show_tabs is already false at the start, so restoring must
// use the saved value and cannot just switch everything on.
TEST_F(WorkspaceFixture, DeclutterTwiceGivesBackTheSavedValues) {
  App& a = started();
  Settings& st = a.doc.data->settings;
  st.ribbon_collapsed = false;
  st.show_status_bar = true;
  st.session_bar = 2;
  st.show_tabs = false;
  a.nav.nav_shown = true;
  // The settings are part of the document, so the toggle has to mark it dirty; the flag is cleared
  // here to make that visible.
  a.doc.dirty = false;
  a.dispatch(act::ToggleDeclutter{});
  EXPECT_TRUE(st.ribbon_collapsed);
  EXPECT_FALSE(st.show_status_bar);
  EXPECT_FALSE(a.nav.nav_shown);
  EXPECT_EQ(st.session_bar, 1);
  EXPECT_FALSE(st.show_tabs);
  EXPECT_TRUE(a.doc.dirty);
  // Changed in between; the saved values come back.
  st.session_bar = 0;
  st.show_tabs = true;
  a.dispatch(act::ToggleDeclutter{});
  EXPECT_FALSE(st.ribbon_collapsed);
  EXPECT_TRUE(st.show_status_bar);
  EXPECT_TRUE(a.nav.nav_shown);
  EXPECT_EQ(st.session_bar, 2);
  EXPECT_FALSE(st.show_tabs);
  EXPECT_FALSE(a.mosaic.declutter_saved);
}

// The session from add_session does not count as a live terminal, so the first toggle finds one
// terminal in two panes and refuses. Once t2 has taken that pane the count is 2, which is also the
// number in the status text.
TEST_F(WorkspaceFixture, BroadcastTypingNeedsTwoLiveTerminalsInPanes) {
  App& a = started();
  std::uint64_t t1 = add_shell(0).id;
  std::uint64_t plain = add_session(0).id;
  a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(t1), Layout::leaf(plain));
  a.dispatch(act::ToggleBroadcastTyping{});
  EXPECT_FALSE(a.mosaic.broadcast_typing);
  EXPECT_EQ(status(), "Saisie simultanée : affichez au moins deux terminaux dans la mosaïque");
  std::uint64_t t2 = add_shell(0).id;
  a.dispatch(act::ShowInPane{1, t2});
  a.dispatch(act::ToggleBroadcastTyping{});
  EXPECT_TRUE(a.mosaic.broadcast_typing);
  EXPECT_EQ(status(), "Saisie simultanée activée : ce que vous tapez va dans les 2 terminaux affichés");
  EXPECT_EQ(pane_session_ids(*a.mosaic.layout, a.sessions.sessions), (std::vector<std::uint64_t>{t1, t2}));
  a.dispatch(act::ToggleBroadcastTyping{});
  EXPECT_EQ(status(), "Saisie simultanée désactivée");
  // Leaving the mosaic switches it off too.
  a.dispatch(act::ToggleBroadcastTyping{});
  a.dispatch(act::LeaveMosaic{});
  EXPECT_FALSE(a.mosaic.broadcast_typing);
}

TEST_F(WorkspaceFixture, ClosingTheLastPanedSessionEndsTheMosaicAndFullscreen) {
  App& a = started();
  std::uint64_t s1 = add_session(0).id;
  a.mosaic.layout = Layout::split(true, 0.5f, Layout::leaf(s1), Layout::leaf(nullopt));
  a.mosaic.zoomed_pane = s1;
  a.sessions.detached.insert(s1);
  a.sessions.session_fullscreen = true;
  a.sessions.sessions.clear();  // closed
  // The session is already out of the list here, so the clean-up has to work from the id alone. It
  // must drop s1 from the tree, the maximised pane and the detached set; with no session left in a
  // pane, the mosaic ends, and full screen with it.
  a.after_session_closed(s1);
  EXPECT_FALSE(a.mosaic.layout);
  EXPECT_FALSE(a.mosaic.zoomed_pane);
  EXPECT_TRUE(a.sessions.detached.empty());
  EXPECT_FALSE(a.sessions.session_fullscreen);
}

// A workspace stores entry ids, not session ids. A session of entry 0 therefore cannot be kept,
// and a second session of the same entry adds no tab. Both refusals, nothing to keep and a blank
// name, leave the list as it was.
TEST_F(WorkspaceFixture, SaveWorkspaceTextsAndReplacingInPlace) {
  App& a = started();
  // Only a quick connection open.
  add_session(0);
  a.dispatch(act::SaveWorkspace{"Prod"});
  EXPECT_EQ(status(), "Aucune session enregistrée à mémoriser (les connexions rapides ne sont pas gardées)");
  EXPECT_TRUE(a.doc.data->workspaces.empty());

  std::uint64_t e1 = entry_id(0), e2 = entry_id(1);
  std::uint64_t s1 = add_session(e1).id;
  add_session(e2);
  add_session(e1);  // the same entry again: one tab
  a.dispatch(act::SaveWorkspace{"   "});
  EXPECT_EQ(status(), "Donnez un nom à l'espace de travail");
  EXPECT_TRUE(a.doc.data->workspaces.empty());

  // The name is trimmed and compared without ASCII case, so "  Prod " finds "prod" at index 1 and
  // replaces it there. The count stays 2, "autre" keeps its place and the new spelling is stored.
  a.doc.data->workspaces.push_back(Workspace{"autre", {e2}, std::nullopt, std::nullopt, 1});
  a.doc.data->workspaces.push_back(Workspace{"prod", {e2}, std::nullopt, std::nullopt, 1});
  a.mosaic.layout = Layout::split(true, 0.95f, Layout::leaf(s1), Layout::leaf(nullopt));
  show(s1);
  a.mosaic.workspace_name = "  Prod ";
  a.doc.dirty = false;
  a.dispatch(act::SaveWorkspace{"  Prod "});
  ASSERT_EQ(a.doc.data->workspaces.size(), 2u);
  // This reference points into the vector, so it must not be used after the deletion below, which
  // shifts the elements.
  const Workspace& w = a.doc.data->workspaces[1];
  EXPECT_EQ(w.name, "Prod");
  EXPECT_EQ(w.tabs, (std::vector<std::uint64_t>{e1, e2}));
  EXPECT_EQ(w.active, e1);
  EXPECT_EQ(w.layout, Layout::split(true, 0.95f, Layout::leaf(e1), Layout::leaf(nullopt)));
  EXPECT_EQ(last_log(), "Espace de travail enregistré : Prod (2 session(s))");
  EXPECT_EQ(status(), "Espace « Prod » enregistré");
  EXPECT_TRUE(a.mosaic.workspace_name.empty());
  EXPECT_TRUE(a.doc.dirty);

  a.dispatch(act::DeleteWorkspace{0});
  EXPECT_EQ(last_log(), "Espace de travail supprimé : autre");
  ASSERT_EQ(a.doc.data->workspaces.size(), 1u);
  EXPECT_EQ(a.doc.data->workspaces[0].name, "Prod");
}

// One session fills one leaf: the first leaf of e1 gets s1, and the second finds no other session
// of e1 and stays empty. The ratio 0.05 is raised to 0.1 on opening, whereas saving keeps ratios
// as they are. The view moves to s1 because the workspace names e1 as active.
TEST_F(WorkspaceFixture, OpeningAWorkspaceWithTheSameEntryTwiceUsesTheOpenSession) {
  App& a = started();
  std::uint64_t e1 = entry_id(0);
  std::uint64_t other = add_session(0).id;
  std::uint64_t s1 = add_shell(e1).id;  // live: the workspace opens nothing more for e1
  show(other);
  a.doc.data->workspaces.push_back(Workspace{
      "Double", {e1, 999999}, Layout::split(false, 0.05f, Layout::leaf(e1), Layout::leaf(e1)), e1, 1});
  a.dispatch(act::OpenWorkspace{0});
  EXPECT_EQ(a.sessions.sessions.size(), 2u);  // one exists; the missing entry is skipped
  EXPECT_EQ(*a.mosaic.layout, Layout::split(false, 0.1f, Layout::leaf(s1), Layout::leaf(nullopt)));
  EXPECT_EQ(a.nav.main_view, MainView::of_session(s1));
  EXPECT_EQ(a.mosaic.active_pane, 0u);
  EXPECT_EQ(status(), "Espace « Double » ouvert");
  // A workspace without a layout drops the live tree.
  a.doc.data->workspaces.push_back(Workspace{"Plat", {e1}, std::nullopt, std::nullopt, 1});
  a.dispatch(act::OpenWorkspace{1});
  EXPECT_FALSE(a.mosaic.layout);
}

TEST_F(WorkspaceFixture, WorkspacesAndTheLastSessionAreWrittenToTheDataFile) {
  App& a = started();
  std::uint64_t e1 = entry_id(0), e2 = entry_id(1);
  std::uint64_t s1 = add_session(e1).id, s2 = add_session(e2).id;
  // s2 is on the left although its tab comes second, so pane order (e2, e1) and tab order (e1, e2)
  // must both survive the file.
  a.mosaic.layout = Layout::split(true, 0.25f, Layout::leaf(s2), Layout::leaf(s1));
  show(s2);
  a.dispatch(act::SaveWorkspace{"Supervision prod"});
  shell->step();  // the housekeeping saves
  settle_saves(a, *shell);
  auto back = read_back(data_file());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->workspaces.size(), 1u);
  EXPECT_EQ(back->workspaces[0], a.doc.data->workspaces[0]);
  EXPECT_EQ(back->workspaces[0].layout, Layout::split(true, 0.25f, Layout::leaf(e2), Layout::leaf(e1)));

  // The last session has a field of its own, so the exit must not add it to the workspaces, whose
  // count stays 1. Its active entry is e2 because s2 is on view.
  a.on_exit();
  back = read_back(data_file());
  ASSERT_TRUE(back && back->last_session);
  EXPECT_EQ(back->last_session->name, "Dernière session");
  EXPECT_EQ(back->last_session->tabs, (std::vector<std::uint64_t>{e1, e2}));
  EXPECT_EQ(back->last_session->active, e2);
  EXPECT_TRUE(back->workspaces.size() == 1u);
}

TEST_F(WorkspaceFixture, AnExitWithOnlyQuickConnectionsClearsTheLastSession) {
  App& a = started();
  // A last session is already recorded when the app exits. A quick connection cannot replace it,
  // so the exit has to clear it, or the file would describe a session that was not open.
  a.doc.data->last_session = Workspace{"Dernière session", {entry_id(0)}, std::nullopt, std::nullopt, 1};
  add_session(0);
  a.on_exit();
  auto back = read_back(data_file());
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->last_session);
}

}  // namespace
}  // namespace calv::testing
