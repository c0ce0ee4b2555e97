// Sessions shown in windows of their own, through the headless shell's second windows: the
// window opens with its title and size, what is typed into it reaches the session, closing
// it (or "Remettre dans l'onglet") brings the session back to its tab, a closed session's
// window goes in the next frame, and nothing is drawn while the data is locked away.
#include <filesystem>

#include "app/workspace/workspace_fixture.hpp"
#include "session/term_view/term_view_state.hpp"
#include "session/vnc/vnc_session.hpp"
#include "support/closed_port.hpp"

namespace calv::testing {
namespace {

struct DetachedWindow : WorkspaceFixture {
  bool has_element(const std::string& label) const {
    for (const UiElement& e : app->drawn.ui_elements)
      if (e.label == label) return true;
    return false;
  }
  std::vector<std::uint64_t> windows() const { return shell->viewport_ids(); }
  // Frames (the shell's output read at each) until `ok` holds.
  template <typename F>
  bool frames_until(Session& s, F ok) {
    return wait_until([&] {
      s.poll(std::nullopt);
      shell->step();
      return ok();
    });
  }
};

TEST_F(DetachedWindow, ATerminalTakesTypingInItsOwnWindowAndComesBackWhenItCloses) {
  App& a = started();
  a.doc.data->settings.term_font_size = 40;
  Session& s = add_shell(0, "Poste local");
  s.target = "/bin/sh";
  show(s.id);
  shell->step();
  ASSERT_TRUE(has_element("Fenêtre séparée"));

  a.dispatch(act::ToggleDetached{s.id});
  EXPECT_EQ(status(), "Poste local est dans sa propre fenêtre : placez-la sur l'écran voulu (la fermer la remet "
                      "dans son onglet)");
  shell->step();
  ASSERT_EQ(windows(), std::vector<std::uint64_t>{s.id});
  EXPECT_EQ(shell->viewport_title(s.id), "Poste local — /bin/sh");
  EXPECT_EQ(shell->viewport_size(s.id)->x, 960);
  EXPECT_EQ(shell->viewport_size(s.id)->y, 600);
  // The tab holds the placeholder and no more offers the separate window.
  EXPECT_TRUE(has_element("Remettre dans l'onglet"));
  EXPECT_FALSE(has_element("Fenêtre séparée"));
  // Drawn at the setting's size, kept to 32 points as in panes.
  EXPECT_EQ(term_view_state(*s.term()).font_size, 32);

  // Typed into the separate window: the shell runs it.
  ev::KeyEvent enter;
  enter.key = Key::Enter;
  enter.pressed = true;
  ev::KeyEvent enter_up = enter;
  enter_up.pressed = false;
  ASSERT_TRUE(shell->to_viewport(s.id, {ev::Text{"echo apart-$((6*7))"}, enter, enter_up}));
  EXPECT_TRUE(frames_until(s, [&] { return s.term()->screen().screen_text().find("apart-42") != std::string::npos; }));

  // The person closes the window: the session is back in its tab from the next frame on,
  // still running, and the window is gone; the main window stays open.
  ASSERT_TRUE(shell->to_viewport(s.id, {ev::CloseRequested{}}));
  shell->step();
  EXPECT_TRUE(a.sessions.detached.empty());
  EXPECT_FALSE(shell->exited());
  shell->settle();
  EXPECT_TRUE(windows().empty());
  EXPECT_FALSE(has_element("Remettre dans l'onglet"));
  EXPECT_TRUE(has_element("Fenêtre séparée"));
  EXPECT_FALSE(s.ended());
  EXPECT_TRUE(term_view_state(*s.term()).focus_request || !s.focus_wanted) << "the view takes the keyboard back";
}

// However the close request comes (alone, among other input of the same moment, right after
// the window opened), the frame that reads it asks for the next one, in which the window goes:
// nothing else has to wake the loop. The session is a VNC session that could not connect, so
// that nothing in the background asks for frames. A second close, or the command given again
// once the session is back, changes nothing.
TEST_F(DetachedWindow, AClosedWindowGoesWithoutAnythingElseWakingTheLoop) {
  ev::PointerButtonEvent press;
  press.button = PointerButton::Primary;
  press.pressed = true;
  press.pos = {100, 100};
  ev::PointerButtonEvent release = press;
  release.pressed = false;
  const struct {
    const char* name;
    bool settle_first;  // the window's first frames run before the close
    std::vector<InputEvent> events;
  } cases[] = {
      {"alone", true, {ev::CloseRequested{}}},
      {"in the window's first frame", false, {ev::CloseRequested{}}},
      {"after typing", true, {ev::Text{"ls"}, ev::CloseRequested{}}},
      {"among pointer and focus", true,
       {ev::PointerMoved{{100, 100}}, press, release, ev::Focus{false}, ev::CloseRequested{}, ev::PointerGone{}}},
      {"twice in one go", true, {ev::CloseRequested{}, ev::CloseRequested{}}},
  };
  App& a = started();
  test::ClosedPort port;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session& s = add_session(0, c.name, EntryKind::Vnc);
    s.kind = VncSession::start("127.0.0.1", port.port(), SecretString(), s.id, a.waker);
    ASSERT_TRUE(frames_until(s, [&] { return s.ended(); }));
    show(s.id);
    a.dispatch(act::ToggleDetached{s.id});
    shell->step();
    if (c.settle_first) shell->settle();
    ASSERT_EQ(windows(), std::vector<std::uint64_t>{s.id});
    ASSERT_TRUE(shell->to_viewport(s.id, c.events));
    ASSERT_TRUE(shell->frame_due());
    // The frame that reads the close (the click's release may wait one more).
    ASSERT_TRUE(wait_until([&] {
      shell->step();
      return a.sessions.detached.empty();
    }));
    EXPECT_EQ(windows(), std::vector<std::uint64_t>{s.id}) << "the window goes in the next frame";
    EXPECT_TRUE(shell->frame_due()) << "the next frame was asked for";
    shell->settle();
    EXPECT_TRUE(windows().empty());
    EXPECT_FALSE(shell->exited());
    // The window is gone: nothing more reaches it, and the command again is harmless.
    EXPECT_FALSE(shell->to_viewport(s.id, {ev::CloseRequested{}}));
    a.dispatch(act::ReturnToTab{s.id});
    shell->settle();
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(a.sessions.detached.empty());
    EXPECT_EQ(a.sessions.sessions.size(), 1u) << "the session stays open";
    a.dispatch(act::CloseTab{MainView::of_session(s.id)});
    shell->settle();
  }
}

TEST_F(DetachedWindow, RemettreDansLOngletAndClosingTheSessionEndTheWindow) {
  App& a = started();
  Session& one = add_shell(0, "un");
  Session& two = add_shell(0, "deux");
  show(one.id);
  a.dispatch(act::ToggleDetached{one.id});
  a.dispatch(act::ToggleDetached{two.id});
  shell->step();
  EXPECT_EQ(windows().size(), 2u);

  // "Remettre dans l'onglet" in the shown tab.
  auto ui = app_driver();
  ASSERT_TRUE(ui->click("Remettre dans l'onglet"));
  shell->step();
  EXPECT_EQ(a.sessions.detached, std::set<std::uint64_t>{two.id});
  EXPECT_EQ(windows(), std::vector<std::uint64_t>{two.id});

  // The other session's tab is closed: its window goes in the next frame, its id with it.
  const std::uint64_t gone = two.id;
  a.dispatch(act::CloseTab{MainView::of_session(gone)});
  shell->step();
  EXPECT_TRUE(windows().empty());
  EXPECT_TRUE(a.sessions.detached.empty());
}

TEST_F(DetachedWindow, NoWindowWhileTheDataIsAwayAndTheIdsWait) {
  App& a = started();
  Session& s = add_shell(0, "verrou");
  a.dispatch(act::ToggleDetached{s.id});
  shell->step();
  ASSERT_EQ(windows().size(), 1u);
  std::optional<Data> kept = std::move(a.doc.data);
  a.doc.data.reset();
  shell->step();
  EXPECT_TRUE(windows().empty());
  EXPECT_EQ(a.sessions.detached, std::set<std::uint64_t>{s.id});
  a.doc.data = std::move(kept);
  shell->step();
  EXPECT_EQ(windows(), std::vector<std::uint64_t>{s.id});
}

// The built-in VNC client leaves its tab whatever its state; one that could not connect shows
// its end text in its window, and stays a session once the window is closed.
TEST_F(DetachedWindow, AVncSessionThatEndedShowsItsTextAndStaysOpen) {
  App& a = started();
  test::ClosedPort port;
  Session& s = add_session(0, "bureau", EntryKind::Vnc);
  s.kind = VncSession::start("127.0.0.1", port.port(), SecretString(), s.id, a.waker);
  ASSERT_TRUE(frames_until(s, [&] { return s.ended(); }));
  a.dispatch(act::ToggleDetached{s.id});
  shell->step();
  ASSERT_EQ(windows(), std::vector<std::uint64_t>{s.id});
  EXPECT_EQ(s.vnc()->texture, 0u) << "no remote picture drawn";
  ASSERT_TRUE(shell->to_viewport(s.id, {ev::CloseRequested{}}));
  shell->step();
  shell->step();
  EXPECT_TRUE(windows().empty());
  ASSERT_EQ(a.sessions.sessions.size(), 1u);
}

// Sessions that cannot leave their tab: nothing is entered, no window opens.
TEST_F(DetachedWindow, ASessionWithoutPayloadOrGoneOpensNoWindow) {
  App& a = started();
  Session& bare = add_session(0, "sans contenu", EntryKind::Rdp);
  a.dispatch(act::ToggleDetached{bare.id});
  a.dispatch(act::ToggleDetached{999});
  shell->step();
  EXPECT_TRUE(a.sessions.detached.empty());
  EXPECT_TRUE(windows().empty());
  // An id whose session went away meanwhile is dropped silently.
  a.sessions.detached.insert(998);
  shell->step();
  EXPECT_TRUE(a.sessions.detached.empty());
  EXPECT_TRUE(windows().empty());
}

}  // namespace
}  // namespace calv::testing
