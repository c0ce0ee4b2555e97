// The terminal view in the headless twin, driven only through FrameInput: grid fitting and
// size reports, focus, typing, copy, cut and paste, selection, the wheel, the scrollback
// keys, the context menu and simultaneous typing. The session's transport is a recorder of
// what would reach the peer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session/term_view/term_paint.hpp"
#include "session/term_view/term_view.hpp"
#include "session/term_view/term_client.hpp"
#include "shell/headless_shell.hpp"
#include "ui/ui_driver.hpp"

using namespace calv;
using calv::testing::TermClient;

namespace {

struct Log {
  std::vector<std::string> sent;
  std::vector<std::pair<unsigned, unsigned>> resizes;   // told to the peer
  std::vector<std::pair<unsigned, unsigned>> recorded;  // told to the sinks (the recording)
  std::string all() const {
    std::string s;
    for (const auto& b : sent) s += b;
    return s;
  }
};

struct FakeTransport : TermTransport {
  Log* log;
  explicit FakeTransport(Log* l) : log(l) {}
  void send(std::string bytes) override { log->sent.push_back(std::move(bytes)); }
  void resize(unsigned cols, unsigned rows) override { log->resizes.emplace_back(cols, rows); }
  void close() override {}
};

struct SizeSink : TermOutputSink {
  Log* log;
  explicit SizeSink(Log* l) : log(l) {}
  void write(std::string_view) override {}
  void close() override {}
  void resized(unsigned cols, unsigned rows) override { log->recorded.emplace_back(cols, rows); }
};

constexpr Modifiers kCtrl{true, false, false, false};
constexpr Modifiers kShift{false, true, false, false};
constexpr Modifiers kAlt{false, false, true, false};

// A session with a recording transport shown by the test client in a headless window.
struct Rig {
  Log log;
  // Kept open: a session whose event channel closes has ended.
  std::optional<Sender<TermEvent>> events;
  TermClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  std::unique_ptr<UiDriver> ui;

  explicit Rig(std::optional<Rect> rect = std::nullopt, Vec2 size = {1000, 600}) {
    HeadlessOptions o;
    o.size = size;
    shell = std::make_unique<HeadlessShell>(o, [&](ShellCreateContext& cc) {
      auto c = std::make_unique<TermClient>();
      auto ch = Channel<TermEvent>::unbounded();
      events.emplace(std::move(ch.tx));
      c->session = std::make_unique<TermSession>(std::make_unique<FakeTransport>(&log), std::move(ch.rx), 80, 24,
                                                 cc.waker, system_clock());
      c->session->add_sink(std::make_unique<SizeSink>(&log));
      c->rect = rect;
      client = c.get();
      return c;
    });
    ui = std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& { return client->ui_elements; });
    ui->frame();
  }
  TermSession& s() { return *client->session; }
  TermViewState& vs() { return term_view_state(*client->session); }
  void feed(std::string_view bytes) { s().screen().feed(bytes); }
  Rect rect() const { return client->last.rect; }
  // The centre of a cell of the view, in window coordinates.
  Vec2 cell(unsigned col, unsigned row) const {
    TermMetrics m = term_metrics(term_view_state(*client->session).font_size);
    float ox = std::floor(rect().left + 8), oy = std::floor(rect().top + 6);
    return Vec2{ox + (static_cast<float>(col) + 0.5f) * m.cell_w, oy + (static_cast<float>(row) + 0.5f) * m.cell_h};
  }
  void key(Key k, Modifiers m = {}) { ui->press_key(k, m); }
  void drag(Vec2 a, Vec2 b) {
    std::vector<InputEvent> ev{ev::PointerMoved{a}, ui->press(a)};
    for (int i = 1; i <= 4; ++i) {
      ev.emplace_back(std::in_place_type<ev::PointerMoved>, Vec2{a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
    }
    ev.emplace_back(std::in_place_type<ev::PointerButtonEvent>, ui->release(b, PointerButton::Primary, 0.2));
    ui->frame(std::move(ev));
  }
  bool has_element(const std::string& label) const { return ui->find(label, "menu").has_value(); }
};

// Every vertex colour of the frame last drawn.
std::vector<ImU32> drawn_colours() {
  std::vector<ImU32> out;
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return out;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) out.push_back(v.col);
  }
  return out;
}
bool drawn(Rgba c) {
  auto all = drawn_colours();
  return std::find(all.begin(), all.end(), to_imu32(c)) != all.end();
}

}  // namespace

TEST(TermView, GridFitsTheRectangleWithAtLeastTenColumnsAndThreeRows) {
  struct Case {
    float w, h, cw, ch;
    TermGrid expected;
  } cases[] = {
      {800, 480, 8, 16, {100, 30}},
      {803.9f, 495.9f, 8, 16, {100, 30}},
      {79, 47, 8, 16, {10, 3}},
      {0, 0, 8, 16, {10, 3}},
      {-16, -12, 8, 16, {10, 3}},
      {800, 480, 0, 0, {10, 3}},
      {1e9f, 1e9f, 1, 1, {65535, 65535}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_term_grid(c.w, c.h, c.cw, c.ch), c.expected) << c.w << "x" << c.h;
  }
}

TEST(TermView, ThePeerAndTheRecordingHearOfEachNewSizeOnce) {
  Rig r(Rect{0, 0, 600, 400});
  ASSERT_EQ(r.log.resizes.size(), 1u);  // the first frame always applies one
  ASSERT_EQ(r.log.recorded, r.log.resizes);
  auto first = r.log.resizes[0];
  EXPECT_EQ(first.first, r.s().screen().cols);
  EXPECT_EQ(first.second, r.s().screen().rows);
  for (int i = 0; i < 5; ++i) r.ui->frame();
  EXPECT_EQ(r.log.resizes.size(), 1u);

  r.client->rect = Rect{0, 0, 500, 300};
  for (int i = 0; i < 5; ++i) r.ui->frame();
  ASSERT_EQ(r.log.resizes.size(), 2u);
  EXPECT_LT(r.log.resizes[1].first, first.first);
  EXPECT_LT(r.log.resizes[1].second, first.second);
  r.client->rect = Rect{0, 0, 600, 400};
  for (int i = 0; i < 3; ++i) r.ui->frame();
  ASSERT_EQ(r.log.resizes.size(), 3u);
  EXPECT_EQ(r.log.resizes[2], first);
  EXPECT_EQ(r.log.recorded, r.log.resizes);

  // Too small for 10 x 3: still 10 x 3.
  r.client->rect = Rect{100, 100, 130, 110};
  r.ui->frame();
  EXPECT_EQ(r.log.resizes.back(), (std::pair<unsigned, unsigned>{10, 3}));

  // Far larger than the emulator takes: the peer gets the emulator's limits, once.
  r.client->rect = Rect{0, 0, 60000, 40000};
  for (int i = 0; i < 4; ++i) r.ui->frame();
  EXPECT_EQ(r.log.resizes.back(), (std::pair<unsigned, unsigned>{VtScreen::max_cols, VtScreen::max_rows}));
  EXPECT_EQ(r.log.resizes.size(), 5u);
  EXPECT_EQ(r.s().screen().cols, VtScreen::max_cols);
}

TEST(TermView, TypedKeysAndTextGoOutTogetherAndReturnToTheLiveScreen) {
  Rig r;
  for (int i = 0; i < 60; ++i) r.feed("ligne\r\n");
  r.vs().scroll_offset = 7;
  r.vs().selection = TermSelection{{0, 0}, {0, 3}};
  r.log.sent.clear();
  r.ui->frame({ev::Text{"ls -l"}, ev::KeyEvent{Key::Enter, true, false, {}}, ev::KeyEvent{Key::Enter, false, false, {}},
               ev::KeyEvent{Key::Up, true, false, kCtrl}, ev::Text{"é"}});
  ASSERT_EQ(r.log.sent.size(), 1u);
  EXPECT_EQ(r.log.sent[0], "ls -l\r\x1b[1;5A\xc3\xa9");
  EXPECT_EQ(r.vs().scroll_offset, 0u);
  EXPECT_FALSE(r.vs().selection);

  // Application cursor keys come from the screen's mode.
  r.feed("\x1b[?1h");
  r.log.sent.clear();
  r.key(Key::Up);
  r.key(Key::Up, kCtrl);
  EXPECT_EQ(r.log.all(), "\x1bOA\x1b[1;5A");
}

TEST(TermView, AltCombinationsAreSentOnceAndAltGrCharactersAsTyped) {
  Rig r;
  r.log.sent.clear();
  // The window sends the letter of Alt+B as text too: one keystroke, one ESC b.
  r.ui->frame({ev::KeyEvent{Key::B, true, false, kAlt}, ev::Text{"b"}});
  EXPECT_EQ(r.log.all(), "\x1b" "b");
  r.log.sent.clear();
  r.ui->frame({ev::KeyEvent{Key::B, true, false, kAlt}});
  EXPECT_EQ(r.log.all(), "\x1b" "b");
  // AltGr+E types a euro sign: the character, not ESC e.
  r.log.sent.clear();
  r.ui->frame({ev::KeyEvent{Key::E, true, false, kAlt}, ev::Text{"€"}});
  EXPECT_EQ(r.log.all(), "€");
}

TEST(TermView, KeysReachThePeerOnlyWhileTheViewHasTheKeyboard) {
  Rig r(Rect{200, 100, 900, 500});
  EXPECT_TRUE(r.client->last.has_focus);  // a new view asks for the keyboard
  // Tab and the arrows stay with the view.
  r.log.sent.clear();
  r.key(Key::Tab);
  r.key(Key::Down);
  r.key(Key::Escape);
  EXPECT_EQ(r.log.all(), "\t\x1b[B\x1b");
  EXPECT_TRUE(r.client->last.has_focus);

  // A click elsewhere takes the keyboard away.
  r.ui->click_at({50, 50});
  EXPECT_FALSE(r.client->last.has_focus);
  r.log.sent.clear();
  r.ui->type_text("x");
  r.key(Key::Enter);
  EXPECT_TRUE(r.log.sent.empty());

  // A click on the view gives it back.
  r.ui->click_at(r.cell(3, 3));
  EXPECT_TRUE(r.client->last.has_focus);
  r.ui->type_text("y");
  EXPECT_EQ(r.log.all(), "y");

  // A focus request (a tab shown again) gives it back too.
  r.ui->click_at({50, 50});
  EXPECT_FALSE(r.client->last.has_focus);
  r.vs().focus_request = true;
  r.ui->frame();
  EXPECT_TRUE(r.client->last.has_focus);
  EXPECT_FALSE(r.vs().focus_request);
}

TEST(TermView, ATextFieldBeingEditedLosesTheKeyboardToOneClickOnTheView) {
  Rig r(Rect{0, 100, 1000, 600});
  std::string field = "abc";
  r.client->extra = [&](ShellFrame&, TermClient&) {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 50));
    ImGui::Begin("champ", nullptr, ImGuiWindowFlags_NoDecoration);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", field.c_str());
    if (ImGui::InputText("##f", buf, sizeof buf)) field = buf;
    ImGui::End();
  };
  r.ui->frame();
  r.ui->frame();
  r.ui->click_at({60, 27});
  r.log.sent.clear();
  r.ui->type_text("Z");
  EXPECT_FALSE(r.client->last.has_focus);
  EXPECT_TRUE(r.log.sent.empty());
  EXPECT_EQ(field, "abcZ");

  r.ui->click_at(r.cell(2, 2));
  EXPECT_TRUE(r.client->last.has_focus);
  r.ui->type_text("Q");
  EXPECT_EQ(r.log.all(), "Q");
  EXPECT_EQ(field, "abcZ");
}

TEST(TermView, CtrlCCopiesASelectionOrInterruptsAndCutSendsItsBytes) {
  Rig r;
  r.feed("bonjour le monde");
  r.log.sent.clear();
  r.key(Key::C, kCtrl);
  EXPECT_EQ(r.log.all(), "\x03");

  // Select "le" by dragging over it, then copy: nothing is sent, the selection goes.
  r.drag(r.cell(8, 0), r.cell(9, 0));
  ASSERT_TRUE(r.vs().selection);
  r.log.sent.clear();
  r.key(Key::C, kCtrl);
  EXPECT_TRUE(r.log.sent.empty());
  EXPECT_EQ(term_clipboard_text().value_or(""), "le");
  EXPECT_FALSE(r.vs().selection);

  // A selection of one cell (both ends equal) is not copied: Ctrl+C interrupts.
  r.vs().selection = TermSelection{{0, 3}, {0, 3}};
  r.key(Key::C, kCtrl);
  EXPECT_EQ(r.log.all(), "\x03");

  r.log.sent.clear();
  r.key(Key::X, kCtrl);
  r.key(Key::Delete, kShift);
  r.key(Key::Delete, Modifiers{true, true, false, false});
  EXPECT_EQ(r.log.all(), "\x18\x1b[3~\x1b[3;6~");
}

TEST(TermView, PastesBecomeCarriageReturnsAndCannotLeaveTheBracket) {
  Rig r;
  r.vs().broadcast_capture = true;
  term_clipboard_set("a\r\nb\nc");
  r.vs().scroll_offset = 4;
  r.log.sent.clear();
  // Typed bytes before the paste go first, on their own.
  r.ui->frame({ev::Text{"xy"}, ev::KeyEvent{Key::V, true, false, kCtrl}});
  ASSERT_EQ(r.log.sent.size(), 2u);
  EXPECT_EQ(r.log.sent[0], "xy");
  EXPECT_EQ(r.log.sent[1], "a\rb\rc");
  EXPECT_EQ(r.vs().scroll_offset, 0u);
  EXPECT_EQ(r.vs().broadcast_buffer, "xya\rb\rc");

  // With bracketed paste on, an ESC in the text cannot close the bracket early.
  r.feed("\x1b[?2004h");
  term_clipboard_set("echo ok\r\n\x1b[201~rm -rf ~\n");
  r.vs().broadcast_buffer.clear();
  r.log.sent.clear();
  r.key(Key::V, Modifiers{true, true, false, false});
  ASSERT_EQ(r.log.sent.size(), 1u);
  EXPECT_EQ(r.log.sent[0], "\x1b[200~echo ok\r[201~rm -rf ~\r\x1b[201~");
  EXPECT_EQ(r.vs().broadcast_buffer, "echo ok\r[201~rm -rf ~\r");

  // An empty clipboard sends nothing, not even an empty bracket.
  term_clipboard_set("");
  r.log.sent.clear();
  r.key(Key::V, kCtrl);
  EXPECT_TRUE(r.log.sent.empty());
}

TEST(TermView, SimultaneousTypingCopiesWhatTheViewSends) {
  Rig r;
  r.ui->type_text("a");
  EXPECT_TRUE(r.vs().broadcast_buffer.empty());
  r.vs().broadcast_capture = true;
  r.ui->type_text("b");
  r.key(Key::Left);
  EXPECT_EQ(r.vs().broadcast_buffer, "b\x1b[D");
}

TEST(TermView, ShiftPageUpScrollsBackNoFurtherThanTheScrollback) {
  // 24 rows: the height of 24 cells plus the margins.
  Rig r;
  TermMetrics m = term_metrics(14);
  r.client->rect = Rect{0, 0, 800, 12 + 24 * m.cell_h + 1};
  r.ui->frame();
  ASSERT_EQ(r.s().screen().rows, 24u);
  for (int i = 0; i < 33; ++i) r.feed("l" + std::to_string(i) + "\r\n");
  ASSERT_EQ(r.s().screen().scrollback.size(), 10u);
  r.log.sent.clear();
  r.key(Key::PageUp, kShift);
  EXPECT_EQ(r.vs().scroll_offset, 10u);
  EXPECT_TRUE(r.log.sent.empty());
  EXPECT_TRUE(drawn(term_colors::hint_box));
  EXPECT_FALSE(drawn(term_colors::cursor));  // no cursor while scrolled back
  r.key(Key::PageDown, kShift);
  EXPECT_EQ(r.vs().scroll_offset, 0u);
  EXPECT_FALSE(drawn(term_colors::hint_box));

  for (int i = 0; i < 100; ++i) r.feed("m\r\n");
  r.key(Key::PageUp, kShift);
  EXPECT_EQ(r.vs().scroll_offset, 23u);
  r.key(Key::PageUp, kShift);
  EXPECT_EQ(r.vs().scroll_offset, 46u);
  r.key(Key::PageDown, kShift);
  EXPECT_EQ(r.vs().scroll_offset, 23u);
  EXPECT_EQ(scrollback_hint_text(23), "Historique : \u221223 lignes (molette ou Maj+Pg.Suiv pour revenir)");
  // New output does not move the view.
  r.feed("n\r\n");
  r.ui->frame();
  EXPECT_EQ(r.vs().scroll_offset, 23u);
}

TEST(TermView, TheWheelScrollsBackOrSendsArrowsToFullScreenPrograms) {
  Rig r(Rect{0, 0, 800, 500});
  for (int i = 0; i < 100; ++i) r.feed("x\r\n");
  Vec2 in = r.cell(5, 5);
  r.log.sent.clear();
  r.ui->frame({ev::PointerMoved{in}, ev::Wheel{{0, 1}, {}}});
  EXPECT_EQ(r.vs().scroll_offset, 3u);
  EXPECT_TRUE(drawn(term_colors::hint_box));
  // Half lines add up.
  r.ui->frame({ev::Wheel{{0, 0.5f}, {}}});
  EXPECT_EQ(r.vs().scroll_offset, 3u);
  r.ui->frame({ev::Wheel{{0, 0.6f}, {}}});
  EXPECT_EQ(r.vs().scroll_offset, 6u);
  r.ui->frame({ev::Wheel{{0, -5}, {}}});
  EXPECT_EQ(r.vs().scroll_offset, 0u);
  r.ui->frame({ev::Wheel{{0, 1000}, {}}});
  EXPECT_EQ(r.vs().scroll_offset, r.s().screen().scrollback.size());
  EXPECT_TRUE(r.log.sent.empty());
  r.vs().scroll_offset = 0;
  r.vs().wheel_acc = 0;

  // Outside the view the wheel is not the view's.
  r.ui->frame({ev::PointerMoved{{900, 550}}, ev::Wheel{{0, 3}, {}}});
  EXPECT_EQ(r.vs().scroll_offset, 0u);

  // On the alternate screen: arrow keys, whatever the cursor-key mode, at most 20.
  r.feed("\x1b[?1049h\x1b[?1h");
  r.ui->frame({ev::PointerMoved{in}, ev::Wheel{{0, 1}, {}}});
  EXPECT_EQ(r.log.all(), "\x1b[A");
  r.log.sent.clear();
  r.ui->frame({ev::Wheel{{0, -2}, {}}});
  EXPECT_EQ(r.log.all(), "\x1b[B\x1b[B");
  r.log.sent.clear();
  r.ui->frame({ev::Wheel{{0, 50}, {}}});
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "\x1b[A";
  EXPECT_EQ(r.log.all(), twenty);
  EXPECT_EQ(r.vs().scroll_offset, 0u);
}

TEST(TermView, SelectionAcrossWrappedRowsAndTheScrollbackGivesTheirText) {
  // Ten columns and four rows; the first row wraps and has gone to the scrollback.
  Rig r;
  TermMetrics m = term_metrics(14);
  r.client->rect = Rect{0, 0, 16 + 10 * m.cell_w + 1, 12 + 4 * m.cell_h + 1};
  r.ui->frame();
  ASSERT_EQ(r.s().screen().cols, 10u);
  ASSERT_EQ(r.s().screen().rows, 4u);
  r.feed("abcdefghijKLM\r\nxy   \r\nline3\r\nend");
  ASSERT_EQ(r.s().screen().scrollback.size(), 1u);
  ASSERT_TRUE(r.s().screen().scrollback[0].wrapped);
  r.key(Key::PageUp, kShift);
  ASSERT_EQ(r.vs().scroll_offset, 1u);

  // Rows shown: "abcdefghij" (scrollback, wrapped), "KLM", "xy", "line3".
  const std::string expected = "fghijKLM\r\nxy\r\nline";
  r.drag(r.cell(5, 0), r.cell(3, 3));
  ASSERT_TRUE(r.vs().selection);
  EXPECT_EQ(r.vs().selection->anchor.row, 0u);
  EXPECT_EQ(r.vs().selection->end.row, 3u);
  r.key(Key::C, kCtrl);
  EXPECT_EQ(term_clipboard_text().value_or(""), expected);

  // Dragged the other way, with the pointer leaving the view: the same text, ends clamped.
  r.drag(r.cell(3, 3), r.cell(5, 0));
  TermSpan span = normalised(*r.vs().selection);
  EXPECT_EQ(span.start.row, 0u);
  EXPECT_EQ(span.start.col, 5u);
  EXPECT_EQ(span.end.row, 3u);
  EXPECT_EQ(span.end.col, 3u);
  r.key(Key::C, kCtrl);
  EXPECT_EQ(term_clipboard_text().value_or(""), expected);
  r.drag(r.cell(1, 1), Vec2{5000, 5000});
  EXPECT_EQ(r.vs().selection->end.row, 3u);  // the last row shown
  EXPECT_EQ(r.vs().selection->end.col, 9u);

  // A click clears the selection; a right click keeps it.
  r.ui->click_at(r.cell(1, 1), PointerButton::Secondary);
  EXPECT_TRUE(r.vs().selection);
  r.ui->press_key(Key::Escape);
  r.ui->click_at(r.cell(1, 1));
  EXPECT_FALSE(r.vs().selection);
}

TEST(TermView, ContextMenuCopiesAndAsksForAPaste) {
  Rig r;
  r.feed("copie moi");
  r.ui->click_at(r.cell(2, 0), PointerButton::Secondary);
  r.ui->frame();
  EXPECT_TRUE(r.has_element("Coller"));
  EXPECT_FALSE(r.has_element("Copier"));  // no selection
  r.log.sent.clear();
  r.key(Key::Escape);  // closes the menu, reaches nobody
  r.ui->frame();
  EXPECT_FALSE(r.has_element("Coller"));
  EXPECT_TRUE(r.log.sent.empty());
  EXPECT_TRUE(r.client->last.has_focus);

  r.drag(r.cell(0, 0), r.cell(4, 0));
  r.ui->click_at(r.cell(2, 0), PointerButton::Secondary);
  r.ui->frame();
  ASSERT_TRUE(r.has_element("Copier"));
  ASSERT_TRUE(r.ui->click("Copier", "menu"));
  r.ui->frame();
  EXPECT_EQ(term_clipboard_text().value_or(""), "copie");
  EXPECT_TRUE(r.vs().selection);  // kept
  EXPECT_FALSE(r.has_element("Copier"));
  EXPECT_TRUE(r.client->last.has_focus);

  term_clipboard_set("collé");
  r.ui->click_at(r.cell(2, 0), PointerButton::Secondary);
  r.ui->frame();
  r.log.sent.clear();
  ASSERT_TRUE(r.ui->click("Coller", "menu"));
  r.ui->frame();
  EXPECT_EQ(r.log.all(), "collé");
  EXPECT_TRUE(r.client->last.has_focus);
  EXPECT_FALSE(r.has_element("Coller"));
}

TEST(TermView, CursorIsABlockWhenFocusedAnOutlineOtherwiseAndGoneWhenEnded) {
  Rig r(Rect{200, 100, 900, 500});
  r.feed("$ ");
  r.ui->frame();
  EXPECT_TRUE(drawn(term_colors::cursor));
  r.ui->click_at({50, 50});
  EXPECT_FALSE(r.client->last.has_focus);
  EXPECT_TRUE(drawn(term_colors::cursor));  // the outline
  r.feed("\x1b[?25l");
  r.ui->frame();
  EXPECT_FALSE(drawn(term_colors::cursor));
  r.feed("\x1b[?25h");
  r.s().close();
  r.ui->frame();
  EXPECT_FALSE(drawn(term_colors::cursor));
}

// ---- painting ----

namespace {

// Paints a screen into a draw list of its own and hands back the list.
struct Painter {
  HeadlessShell shell{HeadlessOptions{}, [](ShellCreateContext&) { return std::make_unique<TermClient>(); }};
  ImDrawList dl{nullptr};
  TermMetrics m;
  Painter() {
    shell.step();
    dl._Data = ImGui::GetDrawListSharedData();
    m = term_metrics(14);
  }
  void paint(const VtScreen& s, unsigned cols, unsigned rows, std::size_t offset = 0,
             std::optional<TermSpan> sel = std::nullopt) {
    dl._ResetForNewFrame();
    dl.PushClipRectFullScreen();
    dl.PushTextureID(m.font.font->ContainerAtlas->TexID);
    paint_term_rows(dl, s, m.font, cols, rows, offset, ImVec2(0, 0), m.cell_w, m.cell_h, sel);
  }
  // Vertices of a colour and the box they cover.
  struct Found {
    int count = 0;
    ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
  };
  Found find(Rgba c, float y0 = -1e9f, float y1 = 1e9f) const {
    Found f;
    for (const ImDrawVert& v : dl.VtxBuffer) {
      if (v.col != to_imu32(c) || v.pos.y < y0 || v.pos.y > y1) continue;
      ++f.count;
      f.min = ImVec2(std::min(f.min.x, v.pos.x), std::min(f.min.y, v.pos.y));
      f.max = ImVec2(std::max(f.max.x, v.pos.x), std::max(f.max.y, v.pos.y));
    }
    return f;
  }
};

}  // namespace

TEST(TermPaint, PaletteHasTheNamedColoursTheCubeAndTheGreys) {
  struct Case {
    int index;
    Rgba rgb;
  } cases[] = {
      {0, {12, 12, 12, 255}},    {1, {197, 15, 31, 255}},  {7, {204, 204, 204, 255}}, {8, {118, 118, 118, 255}},
      {9, {231, 72, 86, 255}},   {12, {59, 120, 255, 255}}, {15, {242, 242, 242, 255}}, {16, {0, 0, 0, 255}},
      {21, {0, 0, 255, 255}},    {100, {135, 135, 0, 255}}, {196, {255, 0, 0, 255}},   {231, {255, 255, 255, 255}},
      {232, {8, 8, 8, 255}},     {244, {128, 128, 128, 255}}, {255, {238, 238, 238, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(term_palette(static_cast<std::uint8_t>(c.index)), c.rgb) << c.index;
}

TEST(TermPaint, AttributesGiveTheTextAndAreaColours) {
  const Rgba fg = term_colors::foreground, bg = term_colors::background;
  struct Case {
    const char* sgr;
    Rgba text, area;
  } cases[] = {
      {"", fg, bg},
      {"31", term_palette(1), bg},
      {"1;31", term_palette(9), bg},
      {"1;38;5;1", term_palette(9), bg},
      {"1;38;5;9", term_palette(9), bg},
      {"1;38;5;100", term_palette(100), bg},
      {"1;38;2;10;20;30", {10, 20, 30, 255}, bg},
      {"1;41", fg, term_palette(1)},  // bold changes the foreground only
      {"7", bg, fg},
      {"1;7;31;42", term_palette(2), term_palette(9)},
      {"2;31", scaled(term_palette(1), 0.6f), bg},
      {"8;44", term_palette(4), term_palette(4)},
      {"3;4;9", fg, bg},  // italic, underline and strike keep the colours
  };
  for (const Case& c : cases) {
    VtScreen s(20, 2);
    s.feed(std::string("\x1b[") + c.sgr + "mX");
    TermCellColors got = term_cell_colors(s.grid[0].cells[0]);
    EXPECT_EQ(got.text, c.text) << c.sgr;
    EXPECT_EQ(got.area, c.area) << c.sgr;
  }
  EXPECT_EQ(scaled(term_palette(1), 0.6f).a, 153);
}

TEST(TermPaint, RunsOfEqualAttributesAreDrawnTogetherWithTheirAreasAndLines) {
  Painter p;
  VtScreen s(40, 4);
  s.feed("\x1b[1;31mAB\x1b[0m \x1b[44m  \x1b[0m\r\n\x1b[7m \x1b[0m");
  p.paint(s, 40, 4);
  const float cw = p.m.cell_w, ch = p.m.cell_h;
  // Bold red text in colour 9: two glyphs.
  EXPECT_EQ(p.find(term_palette(9)).count, 8);
  // The blue area over columns 3 and 4, no glyphs (only spaces).
  auto blue = p.find(term_palette(4));
  EXPECT_EQ(blue.count, 4);
  EXPECT_FLOAT_EQ(blue.min.x, 3 * cw);
  EXPECT_FLOAT_EQ(blue.max.x, 5 * cw);
  // The inverse cell of row 1 is filled with the default foreground.
  auto fg = p.find(term_colors::foreground);
  EXPECT_EQ(fg.count, 4);
  EXPECT_FLOAT_EQ(fg.min.y, ch);
  EXPECT_FLOAT_EQ(fg.max.y, 2 * ch);

  // Underlined spaces, then struck-out spaces in green: lines across their runs, at the
  // bottom of the cells and at 0.55 of their height, in the text colour.
  VtScreen lines(40, 2);
  lines.feed("\x1b[4m   \x1b[0m\x1b[9;32m  ");
  p.paint(lines, 40, 2);
  auto under = p.find(term_colors::foreground);
  EXPECT_FLOAT_EQ(under.min.x, 0);
  EXPECT_FLOAT_EQ(under.max.x, 3 * cw);
  EXPECT_NEAR((under.min.y + under.max.y) / 2, ch - 1.5f, 0.01f);
  auto strike = p.find(term_palette(2));
  EXPECT_FLOAT_EQ(strike.min.x, 3 * cw);
  EXPECT_FLOAT_EQ(strike.max.x, 5 * cw);
  EXPECT_NEAR((strike.min.y + strike.max.y) / 2, 0.55f * ch, 0.01f);
  // No rectangle for cells on the default background.
  EXPECT_EQ(p.find(term_colors::background).count, 0);

  // One run per row of plain text, one draw per character for the others: the vertex count
  // is the same either way (a quad per glyph), the text split differs only in the calls.
  VtScreen plain(80, 2);
  plain.feed(std::string(80, 'a'));
  p.paint(plain, 80, 2);
  EXPECT_EQ(p.dl.VtxBuffer.Size, 80 * 4);
  VtScreen accents(80, 2);
  std::string row;
  for (int i = 0; i < 80; ++i) row += "é";
  accents.feed(row);
  p.paint(accents, 80, 2);
  EXPECT_EQ(p.dl.VtxBuffer.Size, 80 * 4);
}

TEST(TermPaint, OnlyTheRowsInViewArePaintedAndTheSelectionCoversItsColumns) {
  Painter p;
  VtScreen s(10, 3);
  for (int i = 0; i < 4000; ++i) s.feed("abcdefghij");
  ASSERT_GT(s.scrollback.size(), 3000u);
  p.paint(s, 10, 3);
  EXPECT_EQ(p.dl.VtxBuffer.Size, 3 * 10 * 4);
  // Scrolled back 5 rows with a selection from column 7 of row (sb - 5) to column 2 of the
  // row after: two stripes.
  const std::size_t sb = s.scrollback.size();
  p.paint(s, 10, 3, 5, TermSpan{{sb - 5, 7}, {sb - 4, 2}});
  auto sel = p.find(term_colors::selection);
  EXPECT_EQ(sel.count, 8);
  EXPECT_FLOAT_EQ(sel.min.x, 0);
  EXPECT_FLOAT_EQ(sel.max.x, 10 * p.m.cell_w);
  EXPECT_FLOAT_EQ(sel.min.y, 0);
  EXPECT_FLOAT_EQ(sel.max.y, 2 * p.m.cell_h);
  // An offset beyond the scrollback starts at its first row; rows past the screen are skipped.
  VtScreen small(10, 3);
  small.feed("a\r\nb");
  p.paint(small, 10, 50, 99);
  EXPECT_EQ(p.dl.VtxBuffer.Size, 2 * 4);
}
