// The thin toolkit operations: pointer release position, touch, text layout, popups and
// tooltips per layer, textures and screenshots of a frame.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>

#include "shell/headless_shell.hpp"
#include "shell/input_pipeline.hpp"
#include "ui/frame_images.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/text_layout.hpp"

namespace calv {
namespace {

class FnClient : public ShellClient {
 public:
  std::function<void(ShellFrame&)> body;
  void update(ShellFrame& f) override {
    if (body) body(f);
  }
};

struct Harness {
  FnClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  Harness() {
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [this](ShellCreateContext&) {
      auto c = std::make_unique<FnClient>();
      client = c.get();
      return c;
    });
  }
};

ev::PointerButtonEvent button(bool pressed, Vec2 pos, PointerButton b = PointerButton::Primary) {
  ev::PointerButtonEvent e;
  e.button = b;
  e.pressed = pressed;
  e.pos = pos;
  return e;
}

TEST(ToolkitOps, PressedInsideGivesThePointerOnAnyRelease) {
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    std::optional<Vec2> pointer;
    std::optional<Vec2> want;
  };
  const Case cases[] = {
      {"no event", {}, Vec2{5, 5}, std::nullopt},
      {"press only", {button(true, {5, 5})}, Vec2{5, 5}, std::nullopt},
      {"primary release", {button(true, {5, 5}), button(false, {5, 5})}, Vec2{5, 5}, Vec2{5, 5}},
      {"secondary release", {button(false, {9, 2}, PointerButton::Secondary)}, Vec2{9, 2}, Vec2{9, 2}},
      {"drag release still counts", {button(false, {300, 40})}, Vec2{300, 40}, Vec2{300, 40}},
      {"pointer left the window", {button(false, {5, 5}), ev::PointerGone{}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    FrameInput in;
    in.events = c.events;
    in.pointer_pos = c.pointer;
    EXPECT_EQ(ctx_pressed_inside(in), c.want) << c.name;
  }
  EXPECT_FALSE(ctx_pressed_inside());  // outside a frame
}

TEST(ToolkitOps, FingersAreCountedAcrossFrames) {
  InputPipeline p;
  auto frame = [&](std::vector<InputEvent> evs) {
    for (auto& e : evs) p.push(std::move(e));
    return p.take_frame(0, 0.016f, {800, 600}, 1);
  };
  FrameInput a = frame({ev::Touch{1, true}, ev::Touch{2, true}, ev::Touch{1, true}});
  EXPECT_EQ(a.fingers_down, 2);
  EXPECT_TRUE(ctx_input_query(a));
  EXPECT_EQ(frame({}).fingers_down, 2);  // still touching in a frame without events
  EXPECT_EQ(frame({ev::Touch{1, false}, ev::Touch{7, false}}).fingers_down, 1);
  FrameInput lost = frame({ev::Focus{false}});
  EXPECT_EQ(lost.fingers_down, 0);  // the lift will never reach an unfocused window
  EXPECT_FALSE(ctx_input_query(lost));
}

TEST(ToolkitOps, FilterExtensionsAreOwnedCopies) {
  std::string source = "json";
  std::string_view views[] = {source, "csv"};
  auto out = filter_extensions(views);
  source[0] = 'X';
  EXPECT_EQ(out, (std::vector<std::string>{"json", "csv"}));
}

TEST(ToolkitOps, TextIsLaidOutOnOneLine) {
  Harness h;
  h.client->body = [](ShellFrame&) {
    ImFont* font = ImGui::GetFont();
    Vec2 ab = ctx_text_size("ab", {});
    Vec2 a = ctx_text_size("a", {});
    Vec2 b = ctx_text_size("b", {});
    EXPECT_FLOAT_EQ(ab.x, a.x + b.x);
    EXPECT_FLOAT_EQ(ab.y, font->FontSize);
    // A line break neither wraps nor adds a line.
    LaidOutText two = ctx_layout_text("ab\ncd", {});
    EXPECT_FLOAT_EQ(two.size.y, font->FontSize);
    EXPECT_EQ(two.text.find('\n'), std::string::npos);
    EXPECT_GT(two.size.x, ab.x);
    // A larger size scales the layout; the measuring form agrees with the full one.
    LaidOutText big = ctx_layout_text("ab", {nullptr, font->FontSize * 2, IM_COL32(1, 2, 3, 255)});
    EXPECT_FLOAT_EQ(big.size.x, ab.x * 2);
    EXPECT_EQ(big.style.font, font);
    EXPECT_EQ(big.style.color, IM_COL32(1, 2, 3, 255));
    Vec2 measured = ctx_text_size("ab", big.style);
    EXPECT_EQ(measured, big.size);
    // A long text is not wrapped, whatever the window's width.
    std::string longer(2000, 'x');
    EXPECT_FLOAT_EQ(ctx_text_size(longer, {}).y, font->FontSize);
    EXPECT_FLOAT_EQ(ctx_text_size("", {}).x, 0);
  };
  h.shell->step();
}

// One window with one button; the tests hover it and ask for its tooltip.
struct TooltipFrame {
  bool popup = false;
  int tooltips = 1;
  std::vector<bool> shown;
  std::vector<TooltipState> states;
  Rect item;
  LayerId layer = 0;
  void draw() {
    shown.clear();
    states.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("couche", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorPos(ImVec2(100, 200));
    ImGui::Button("Parcourir…");
    ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    item = {mn.x, mn.y, mx.x, mx.y};
    layer = ctx_current_layer();
    for (int i = 0; i < tooltips; ++i) {
      shown.push_back(ctx_item_tooltip(i == 0 ? "Choisir un fichier" : "Deuxième aide"));
      states.push_back(ctx_tooltip_state(layer, ImGui::GetItemID(), item));
    }
    // Recorded after the widget, as a menu drawn later in the frame would.
    if (popup) ctx_popup_state(ImGui::GetID("menu"));
    ImGui::End();
  }
};

// A widget in a corner of the display (a button of the status bar, at the bottom right):
// its tooltip moves left and above so that the whole text stays on the display.
TEST(ToolkitOps, TooltipsNearTheEdgesStayInsideTheDisplay) {
  Harness h;
  const std::string text = "Arrêter la vidéo de la fenêtre entière et enregistrer le fichier dans le dossier des vidéos";
  Rect item;
  h.client->body = [&](ShellFrame&) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("coin", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorScreenPos(ImVec2(display.x - 70, display.y - 26));
    ImGui::Button("Arrêter");
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    item = {mn.x, mn.y, mx.x, mx.y};
    ctx_item_tooltip(text);
    ImGui::End();
  };
  h.shell->step();
  h.shell->step({ev::PointerMoved{item.center()}});
  h.shell->step();
  h.shell->step();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const ImGuiWindow* tip = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).starts_with("##tip_")) tip = w;
  ASSERT_NE(tip, nullptr);
  EXPECT_GE(tip->Pos.x, 0);
  EXPECT_LE(tip->Pos.x + tip->Size.x, display.x);
  EXPECT_GE(tip->Pos.y, 0);
  EXPECT_LE(tip->Pos.y + tip->Size.y, item.top) << "above the widget, which sits on the bottom edge";
}

TEST(ToolkitOps, TooltipsStackBelowTheWidgetAndHideUnderAPopup) {
  Harness h;
  TooltipFrame t;
  h.client->body = [&](ShellFrame&) { t.draw(); };
  h.shell->step();
  ASSERT_NE(t.layer, 0u);
  Vec2 over = t.item.center();
  h.shell->step({ev::PointerMoved{over}});
  h.shell->step();
  ASSERT_EQ(t.shown, std::vector<bool>{true});
  EXPECT_EQ(t.states[0].count, 1);
  EXPECT_GT(t.states[0].rect.bottom, t.item.bottom);  // the tooltip lies below the button
  EXPECT_EQ(t.states[0].rect.top, t.item.top);

  // Two tooltips of one widget in one frame: the second goes below the first.
  t.tooltips = 2;
  h.shell->step();
  ASSERT_EQ(t.shown, (std::vector<bool>{true, true}));
  EXPECT_EQ(t.states[1].count, 2);
  EXPECT_GT(t.states[1].rect.bottom, t.states[0].rect.bottom);
  // A new frame starts again from the widget (the stack does not grow frame after frame).
  h.shell->step();
  EXPECT_EQ(t.states[0].count, 1);

  // A popup open on the layer hides the layer's tooltips, from the frame it is recorded.
  t.tooltips = 1;
  t.popup = true;
  h.shell->step();
  h.shell->step();
  EXPECT_EQ(t.shown, std::vector<bool>{false});
  t.popup = false;
  h.shell->step();  // the previous frame's popup still counts
  h.shell->step();
  EXPECT_EQ(t.shown, std::vector<bool>{true});
}

TEST(ToolkitOps, APopupBelongsToTheLayerOfItsWindow) {
  Harness h;
  LayerId outer = 0, inner = 0, other = 0;
  h.client->body = [&](ShellFrame&) {
    ImGui::Begin("principale", nullptr, ImGuiWindowFlags_NoSavedSettings);
    outer = ctx_current_layer();
    ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      inner = ctx_current_layer();
      ctx_popup_state(ImGui::GetID("menu"));
      ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::Begin("dialogue", nullptr, ImGuiWindowFlags_NoSavedSettings);
    other = ctx_current_layer();
    ImGui::End();
    EXPECT_TRUE(ctx_layer_has_popup(outer));
    EXPECT_FALSE(ctx_layer_has_popup(other));
  };
  h.shell->step();
  h.shell->step();
  EXPECT_NE(outer, 0u);
  EXPECT_EQ(inner, outer);
  EXPECT_NE(other, outer);
}

TEST(ToolkitOps, TooltipGoesAboveTheWidgetWhileAFingerTouches) {
  Harness h;
  TooltipFrame t;
  h.client->body = [&](ShellFrame&) { t.draw(); };
  h.shell->step();
  h.shell->step({ev::PointerMoved{t.item.center()}, ev::Touch{3, true}});
  h.shell->step();
  ASSERT_EQ(t.shown, std::vector<bool>{true});
  EXPECT_LT(t.states[0].rect.top, t.item.top);
  EXPECT_EQ(t.states[0].rect.bottom, t.item.bottom);
}

TEST(ToolkitOps, TooltipStateOfAnUnmarkedWidgetIsItsOwnRectangle) {
  Harness h;
  h.client->body = [](ShellFrame&) {
    Rect r{1, 2, 3, 4};
    EXPECT_EQ(ctx_tooltip_state(7, 11, r), (TooltipState{r, 0}));
    ctx_tooltip_mark(7, 11, r);
    ctx_tooltip_remember(7, 11, {{0, 0, 50, 60}, 1});
    EXPECT_EQ(ctx_tooltip_state(7, 11, r), (TooltipState{{0, 0, 50, 60}, 1}));
    EXPECT_EQ(ctx_tooltip_state(7, 12, r), (TooltipState{r, 0}));  // another widget
    EXPECT_EQ(ctx_tooltip_state(8, 11, r), (TooltipState{r, 0}));  // another layer
    ctx_tooltip_mark(7, 12, r);  // marking another widget forgets the first
    EXPECT_EQ(ctx_tooltip_state(7, 11, r), (TooltipState{r, 0}));
  };
  h.shell->step();
}

TEST(ToolkitOps, TexturesAndScreenshotsOfAFrame) {
  Harness h;
  RgbaImage img(4, 2);
  TextureHandle handle, empty;
  std::vector<std::shared_ptr<const RgbaImage>> shots;
  h.client->body = [&](ShellFrame& f) {
    handle = ctx_load_texture(f, "app_logo", img);
    empty = ctx_load_texture(f, "vide", RgbaImage{});
    shots = ctx_screenshot_images(f);
  };
  h.shell->supply_screenshot(RgbaImage(2, 2));
  h.shell->supply_screenshot(RgbaImage(3, 1));
  h.shell->step();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle.size, (Vec2{4, 2}));
  EXPECT_EQ(h.shell->textures().find("app_logo"), handle.id);
  EXPECT_FALSE(empty);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0]->width, 2);
  EXPECT_EQ(shots[1]->width, 3);
  h.shell->step();
  EXPECT_TRUE(shots.empty());
}

}  // namespace
}  // namespace calv
