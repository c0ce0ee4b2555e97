// One command vocabulary: the command table feeds the palette's rows and the shortcut map,
// and a command reaches the dispatcher the same way from every control that offers it, in a
// frame the AI drives too, where the AI's rules apply.
#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include "app/commands.hpp"
#include "app/nav/main_window_fixture.hpp"
#include "app/palette/palette_results.hpp"
#include "theme/icon_font.hpp"

namespace calv::testing {
namespace {

// ---- the table ----

TEST(CommandTable, PaletteRowsAreTheTablesPaletteCommandsInOrder) {
  // An empty query lists every command, after the other sources, in the table's order.
  const std::vector<PaletteItem> rows = build_palette_results("", {}, Data{});
  std::vector<const PaletteItem*> commands;
  for (const PaletteItem& r : rows)
    if (r.kind == PaletteKind::Command) commands.push_back(&r);
  std::vector<Command> listed;
  for (const CommandInfo& c : command_table())
    if (c.offered & kInPalette) listed.push_back(c.command);
  ASSERT_EQ(commands.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const CommandInfo& info = command_info(listed[i]);
    EXPECT_EQ(commands[i]->command, listed[i]);
    EXPECT_EQ(commands[i]->label, info.label);
    EXPECT_EQ(commands[i]->glyph, glyph_text(info.glyph)) << info.label;
    EXPECT_EQ(commands[i]->detail, "Commande");
  }
  // The seventeen commands that work, "Paramètres" among them, once.
  EXPECT_EQ(listed.size(), 17u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const PaletteItem& r) { return r.label == "Paramètres"; }), 1);
  const std::optional<Action> settings = command_action(Command::OpenSettings);
  ASSERT_TRUE(settings.has_value());
  ASSERT_TRUE(std::holds_alternative<act::OpenSettings>(*settings));
  EXPECT_FALSE(std::get<act::OpenSettings>(*settings).category.has_value());
}

TEST(CommandTable, ShortcutMapIsTheTablesKeysInReadingOrder) {
  std::size_t keys = 0;
  for (const CommandInfo& c : command_table())
    for (const ShortcutKey& k : c.keys)
      if (k.key != Key::Unknown) {
        ++keys;
        EXPECT_FALSE(c.shortcut.empty()) << c.label << ": a key the interface does not name";
      }
  const std::span<const KeyBinding> map = shortcut_map();
  ASSERT_EQ(map.size(), keys);
  EXPECT_TRUE(std::is_sorted(map.begin(), map.end(),
                             [](const KeyBinding& a, const KeyBinding& b) { return a.key.step < b.key.step; }));
  // The keys as the interface writes them, by command.
  const std::map<Command, std::string_view> texts = {
      {Command::Fullscreen, "F11"},        {Command::ToggleRibbon, "Ctrl+F1"}, {Command::Declutter, "Ctrl+Maj+H"},
      {Command::OpenPalette, "Ctrl+K"},    {Command::FocusSearch, "Ctrl+F"},   {Command::LockVault, "Ctrl+L"},
      {Command::ToggleNavigation, "Ctrl+B"}, {Command::NewEntry, "Ctrl+N"},
      {Command::OpenSelected, "Entrée / double-clic"}, {Command::EditSelected, "F2"},
      {Command::DeleteSelected, "Suppr"},  {Command::DuplicateSelected, "Ctrl+D"},
  };
  std::set<Command> bound;
  for (const KeyBinding& b : map) bound.insert(b.command);
  EXPECT_EQ(bound.size(), texts.size());
  for (const auto& [command, text] : texts) {
    EXPECT_TRUE(bound.count(command)) << text;
    EXPECT_EQ(command_info(command).shortcut, text);
  }
}

TEST(CommandTable, EachRowGivesItsOwnActionAndSelectionCommandsNeedASelection) {
  auto index_of = [](Command c, CommandContext ctx = {}) -> int {
    auto a = command_action(c, ctx);
    return a ? static_cast<int>(a->index()) : -1;
  };
  EXPECT_EQ(index_of(Command::ToggleNavigation), static_cast<int>(Action{act::ToggleNavPanel{}}.index()));
  EXPECT_EQ(index_of(Command::ToggleTheme), static_cast<int>(Action{act::ToggleTheme{}}.index()));
  EXPECT_EQ(index_of(Command::ExpandAll), static_cast<int>(Action{act::ExpandAll{}}.index()));
  EXPECT_EQ(index_of(Command::EditSelected), -1);
  auto edit = command_action(Command::EditSelected, CommandContext{7});
  ASSERT_TRUE(edit && std::holds_alternative<act::EditEntry>(*edit));
  EXPECT_EQ(std::get<act::EditEntry>(*edit).id, 7u);
  // Every command without a payload of the selection gives an action.
  for (const CommandInfo& c : command_table()) {
    EXPECT_TRUE(command_action(c.command, CommandContext{1}).has_value()) << c.label;
  }
}

// Which bindings of the shortcut map a frame's keys press, read the way the window reads them.
TEST(CommandTable, ShortcutKeysReadTheirModifiersAsTheTableSays) {
  using S = ShortcutKey::Shift;
  using Pressed = std::set<std::pair<Command, S>>;
  auto down = [](Key k, Modifiers m = {}, bool repeat = false) { return ev::KeyEvent{k, true, repeat, m}; };
  auto up = [](Key k, Modifiers m = {}) { return ev::KeyEvent{k, false, false, m}; };
  constexpr Modifiers kCtrl{true, false, false, false};
  constexpr Modifiers kCtrlShift{true, true, false, false};
  constexpr Modifiers kShift{false, true, false, false};
  struct Case {
    const char* name;
    std::vector<InputEvent> events;
    Pressed pressed;
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"ctrl+f", {down(Key::F, kCtrl)}, {{Command::FocusSearch, S::Any}}},
      {"ctrl+shift+f counts as ctrl+f", {down(Key::F, kCtrlShift)}, {{Command::FocusSearch, S::Any}}},
      {"f without ctrl", {down(Key::F)}, {}},
      {"ctrl released before", {down(Key::N, kCtrl), up(Key::N, kCtrl), down(Key::L)}, {{Command::NewEntry, S::Any}}},
      {"shift+delete counts as delete", {down(Key::Delete, kShift)}, {{Command::DeleteSelected, S::Any}}},
      {"enter f2 f11",
       {down(Key::Enter), down(Key::F2), down(Key::F11, kCtrl)},
       {{Command::OpenSelected, S::Any}, {Command::EditSelected, S::Any}, {Command::Fullscreen, S::Any}}},
      {"ctrl+d ctrl+b",
       {down(Key::D, kCtrl), down(Key::B, kCtrl, true)},
       {{Command::DuplicateSelected, S::Any}, {Command::ToggleNavigation, S::Any}}},
      {"ctrl+k", {down(Key::K, kCtrl)}, {{Command::OpenPalette, S::NotHeld}}},
      {"ctrl+shift+k", {down(Key::K, kCtrlShift)}, {{Command::OpenPalette, S::Held}}},
      {"ctrl+f1 with shift", {down(Key::F1, kCtrlShift)}, {{Command::ToggleRibbon, S::Any}}},
      {"ctrl+shift+h", {down(Key::H, kCtrlShift)}, {{Command::Declutter, S::Held}}},
      {"ctrl+h without shift", {down(Key::H, kCtrl)}, {}},
  };
  for (const Case& c : cases) {
    FrameInput in;
    in.events = c.events;
    Pressed pressed;
    for (const KeyBinding& b : shortcut_map())
      if (shortcut_pressed(in, b.key)) pressed.insert({b.command, b.key.shift});
    EXPECT_EQ(pressed, c.pressed) << c.name;
  }
}

// ---- every path through the dispatcher, the AI's too ----

struct CommandPaths : MainWindowFixture {
  App& begin() { return open(sample()); }

  // The AI's input, one batch per frame, the way its control server queues it.
  void ai_frames(std::vector<std::vector<InputEvent>> batches) {
    for (auto& b : batches) {
      AiInputItem item;
      item.events = std::move(b);
      app->ai.ai_input.push_back(std::move(item));
    }
    while (!app->ai.ai_input.empty()) shell->step();
    shell->step();
  }
  // The AI's pointer clicks at `at`.
  void ai_click_at(Vec2 at) {
    ev::PointerButtonEvent press;
    press.pressed = true;
    press.pos = at;
    press.time = shell->time_now();
    ev::PointerButtonEvent release = press;
    release.pressed = false;
    ai_frames({{ev::PointerMoved{at}, press}, {release}});
  }
  // The AI clicks the button with this label, inside `panel` when one is named.
  void ai_click(std::string_view label, std::string_view panel = {}) {
    std::optional<Vec2> at;
    for (const UiElement& e : app->drawn.ui_elements) {
      if (e.label != label || e.kind != "bouton") continue;
      if (!panel.empty() && !app->drawn.panel_rects.at(panel).contains(e.rect.center())) continue;
      at = e.rect.center();
    }
    ASSERT_TRUE(at.has_value()) << label;
    ai_click_at(*at);
  }
  void ai_key(Key k, Modifiers m = {}) {
    ai_frames({{ev::KeyEvent{k, true, false, m}, ev::KeyEvent{k, false, false, m}}});
  }
  // How many actions of type T the AI gave since `from`.
  template <class T>
  int by_ai_since(std::size_t from) const {
    int n = 0;
    for (std::size_t i = from; i < seen.size(); ++i) n += seen_by_ai[i] && std::holds_alternative<T>(seen[i]);
    return n;
  }
  void settle() {
    for (int i = 0; i < 30; ++i) shell->step();  // two clicks on one spot would make a double click
  }
};

TEST_F(CommandPaths, NavigationPanelToggleFromEveryControlIsOneObservedAction) {
  App& a = begin();
  ASSERT_TRUE(a.nav.nav_shown);
  ASSERT_EQ(a.nav.nav_section, 0);
  struct Path {
    const char* name;
    std::function<void()> give;
  };
  const std::vector<Path> paths = {
      {"side rail", [&] { ai_click("Navigation", "side_rail"); }},
      {"shortcut", [&] { ai_key(Key::B, Modifiers{.ctrl = true}); }},
      {"palette",
       [&] {
         ai_key(Key::K, Modifiers{.ctrl = true});
         ai_key(Key::End);
         ai_frames({{ev::Text{"masquer la navigation"}}});
         ai_key(Key::Enter);
       }},
      {"ribbon",
       [&] {
         ai_click("Affichage", "ribbon");
         settle();
         ai_click(a.nav.nav_shown ? "Masquer nav." : "Navigation", "ribbon");
       }},
  };
  for (const Path& p : paths) {
    SCOPED_TRACE(p.name);
    settle();
    const bool shown = a.nav.nav_shown;
    const std::size_t from = seen.size();
    p.give();
    EXPECT_EQ(by_ai_since<act::ToggleNavPanel>(from), 1);
    EXPECT_EQ(a.nav.nav_shown, !shown);
  }
}

TEST_F(CommandPaths, ThemeAndExpandAllFromEveryControlAreObservedActions) {
  App& a = begin();
  // The theme: the side rail, the palette and the ribbon's two tiles.
  settle();
  bool dark = a.doc.data->settings.dark;
  std::size_t from = seen.size();
  ai_click("Changer de thème");
  EXPECT_EQ(by_ai_since<act::ToggleTheme>(from), 1);
  EXPECT_EQ(a.doc.data->settings.dark, !dark);

  settle();
  dark = a.doc.data->settings.dark;
  from = seen.size();
  ai_key(Key::K, Modifiers{.ctrl = true});
  ai_key(Key::End);
  ai_frames({{ev::Text{"changer de theme"}}});
  ai_key(Key::Enter);
  EXPECT_EQ(by_ai_since<act::ToggleTheme>(from), 1);
  EXPECT_EQ(a.doc.data->settings.dark, !dark);

  settle();
  ai_click("Affichage", "ribbon");
  settle();
  dark = a.doc.data->settings.dark;
  from = seen.size();
  ai_click(dark ? "Thème clair" : "Thème sombre");
  EXPECT_EQ(by_ai_since<act::SetDark>(from), 1);
  EXPECT_EQ(a.doc.data->settings.dark, !dark);

  // "Tout déplier": the ribbon's tile and the navigation header's button.
  for (const char* panel : {"ribbon", "nav_panel"}) {
    SCOPED_TRACE(panel);
    settle();
    a.nav.expanded.clear();
    from = seen.size();
    ai_click("Tout déplier", panel);
    EXPECT_EQ(by_ai_since<act::ExpandAll>(from), 1);
    EXPECT_EQ(a.nav.expanded, (std::set<std::uint64_t>{1, 4}));
  }
}

TEST_F(CommandPaths, TheAiCannotSwitchItsOwnControlOffThePersonCan) {
  App& a = begin();
  a.set_ai_control(true);
  shell->step();
  shell->step();
  // The strip's cross is not listed for the AI; its pointer can still land on it, between
  // the quick search and the collapse button (the strip runs from the right edge leftwards:
  // collapse, cross, "● IA …", quick search).
  std::optional<UiElement> search = ui->find("Recherche rapide (Ctrl+K)");
  std::optional<UiElement> collapse = ui->find("Réduire le ruban");
  ASSERT_TRUE(search && collapse);
  std::optional<Vec2> cross;
  const std::size_t before = seen.size();
  for (float x = collapse->rect.left - 3; x > search->rect.right && !cross; x -= 5) {
    const Vec2 p{x, collapse->rect.center().y};
    const std::size_t n = seen.size();
    ai_click_at(p);
    for (std::size_t i = n; i < seen.size(); ++i)
      if (std::holds_alternative<act::StopAiControl>(seen[i])) cross = p;
    a.dialogs.show_ai_help = false;  // the label opens the help: not what is looked for
    settle();
  }
  ASSERT_TRUE(cross.has_value()) << "the AI's click on the cross reaches the dispatcher";
  EXPECT_EQ(by_ai_since<act::StopAiControl>(before), 1);
  EXPECT_TRUE(a.ai.ai_enabled) << "refused to the AI";
  ui->click_at(*cross);
  EXPECT_FALSE(a.ai.ai_enabled) << "the person's click switches it off";
}

TEST_F(CommandPaths, TheAiHelpSwitchIsRefusedToTheAiLikeTheCross) {
  App& a = begin();
  a.set_ai_control(true);
  a.dialogs.show_ai_help = true;
  settle();
  settle();
  const std::string on = "Activé : une IA autorisée peut piloter la fenêtre.";
  std::optional<UiElement> sw = ui->find(on);
  ASSERT_TRUE(sw.has_value());
  const std::size_t before = seen.size();
  ai_click_at(sw->rect.center());
  settle();
  EXPECT_EQ(by_ai_since<act::StopAiControl>(before), 1) << "the switch reaches the dispatcher";
  EXPECT_TRUE(a.ai.ai_enabled) << "refused to the AI";
  ASSERT_TRUE(ui->click(on, "interrupteur"));
  settle();
  EXPECT_FALSE(a.ai.ai_enabled) << "the person's flip switches it off";
}

}  // namespace
}  // namespace calv::testing
