// The main window's keyboard shortcuts through the person's input path: what acts while a
// text field is being edited, several shortcuts in one frame, nothing under a dialog.
#include <imgui.h>

#include "app/dialogs/dialogs_fixture.hpp"

namespace calv::testing {
namespace {

// The App with a text field drawn before its panels in the same window, as the search
// field of a panel would be.
class FieldClient final : public ShellClient {
 public:
  explicit FieldClient(std::unique_ptr<App> app) : app_(std::move(app)) {}
  void raw_input_hook(FrameInput& in) override { app_->raw_input_hook(in); }
  void update(ShellFrame& frame) override {
    // A fixed place and size keep the field the same from frame to frame.
    ImGui::SetNextWindowPos(ImVec2(600, 400));
    ImGui::SetNextWindowSize(ImVec2(200, 60));
    ImGui::Begin("##champ_test", nullptr, ImGuiWindowFlags_NoDecoration);
    // SetKeyboardFocusHere applies to the next widget, so it must come right before InputText. The
    // flag is cleared so that the focus is requested once and not taken back in each frame.
    if (focus) {
      ImGui::SetKeyboardFocusHere();
      focus = false;
    }
    ImGui::InputText("##texte", text, sizeof text);
    ImGui::End();
    // The App runs after the field, so the field has already been submitted when the App handles
    // the frame's shortcuts.
    app_->update(frame);
  }
  void on_exit() override { app_->on_exit(); }
  App& app() { return *app_; }
  bool focus = false;
  char text[64] = {};

 private:
  std::unique_ptr<App> app_;
};

struct Shortcuts : DialogsFixture {
  // Points into the client that the shell owns, so it is valid only as long as the shell.
  FieldClient* field = nullptr;

  App& start_with_field() {
    StoreOpen o = Store::open(data_file());
    // The tree must be in the data file before the shell creates the App, which loads it from
    // there.
    EXPECT_TRUE(o.store.save(tree()).has_value());
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
      auto c = std::make_unique<FieldClient>(std::make_unique<App>(cc, AppStart{}, env_for(folder(), clock)));
      // Both raw pointers are taken before the client is handed over to the shell.
      field = c.get();
      app = &c->app();
      return c;
    });
    shell->step();
    return *app;
  }
  static ev::KeyEvent key(Key k, Modifiers m = {}) { return ev::KeyEvent{k, true, false, m}; }
  static constexpr Modifiers kCtrl{.ctrl = true};
  static constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};
  // One frame holding these key presses (and their releases).
  void keys(std::vector<ev::KeyEvent> presses) {
    std::vector<InputEvent> events;
    // All presses go before the first release and into the same step, so several shortcuts meet in
    // one frame and no key stays held for the next call.
    for (const auto& p : presses) events.push_back(p);
    for (auto p : presses) {
      p.pressed = false;
      events.push_back(p);
    }
    shell->step(std::move(events));
  }
};

TEST_F(Shortcuts, CtrlKWaitsWhileTypingCtrlShiftKDoesNot) {
  App& a = start_with_field();
  field->focus = true;
  // ImGui grants a requested focus a frame later, so one step asks for it and the second has the
  // field in editing.
  shell->step();
  shell->step();
  keys({key(Key::K, kCtrl)});
  EXPECT_FALSE(a.command_palette.palette_open) << "Ctrl+K belongs to the field being edited";
  keys({key(Key::B, kCtrl)});
  EXPECT_TRUE(a.nav.nav_shown) << "Ctrl+B is not handled while typing";
  // Old values, to show that opening the palette empties the query and goes back to the first
  // line.
  a.command_palette.palette_query = "old";
  a.command_palette.palette_selection = 3;
  keys({key(Key::K, kCtrlShift)});
  EXPECT_TRUE(a.command_palette.palette_open);
  EXPECT_EQ(a.command_palette.palette_query, "");
  EXPECT_EQ(a.command_palette.palette_selection, 0u);
}

TEST_F(Shortcuts, CtrlKOpensThePaletteWhenNothingHasTheKeyboard) {
  App& a = start_with_field();
  keys({key(Key::K, kCtrl)});
  EXPECT_TRUE(a.command_palette.palette_open);
}

TEST_F(Shortcuts, SeveralShortcutsInOneFrameInTheirOrder) {
  App& a = start_with_field();
  a.nav.nav_shown = false;
  a.nav.nav_section = 3;
  // Ctrl+F shows the panel on the tree, then Ctrl+B hides it again.
  keys({key(Key::B, kCtrl), key(Key::F, kCtrlShift)});
  // The presses arrive as B, then F, but the search shortcut acts first. In order of arrival,
  // Ctrl+B would show the panel and the search would keep it shown.
  EXPECT_TRUE(a.nav.focus_search);
  EXPECT_EQ(a.nav.nav_section, 0);
  EXPECT_FALSE(a.nav.nav_shown);

  // Ctrl+F1 and F11 together: the ribbon folds and the whole window goes full screen.
  shell->clear_commands();
  keys({key(Key::F1, kCtrl), key(Key::F11)});
  EXPECT_TRUE(a.doc.data->settings.ribbon_collapsed);
  EXPECT_TRUE(a.sessions.window_fullscreen);
  // Fatal, because the next line takes the last command and reads it as a Fullscreen one.
  ASSERT_EQ(shell->count_commands<vc::Fullscreen>(), 1);
  EXPECT_TRUE(std::get<vc::Fullscreen>(shell->commands().back()).on);
}

TEST_F(Shortcuts, EntryKeysActOnTheSelectionOnTheDashboardOnly) {
  App& a = start_with_field();
  keys({key(Key::F2)});
  EXPECT_FALSE(a.dialogs.editor.editor) << "no selection";
  a.nav.selected = kPlain;
  // Shift held down does not keep Delete from acting.
  keys({key(Key::Delete, Modifiers{.shift = true})});
  EXPECT_EQ(a.nav.pending_delete, kPlain);
  // With the confirmation pending, neither F2 nor Ctrl+N opens the editor.
  keys({key(Key::F2), key(Key::N, kCtrl)});
  EXPECT_FALSE(a.dialogs.editor.editor);
  a.nav.pending_delete.reset();
  shell->step();  // the confirmation leaves the screen

  keys({key(Key::F2), key(Key::D, kCtrl)});
  ASSERT_TRUE(a.dialogs.editor.editor);
  EXPECT_EQ(a.dialogs.editor.editor->id, kPlain);
  EXPECT_EQ(a.doc.data->entries.size(), tree().entries.size()) << "only the first of the entry keys acts";
  a.dialogs.editor.editor.reset();

  // Alone in its frame Ctrl+D does duplicate, so above it was F2 that kept it from acting.
  keys({key(Key::D, kCtrl)});
  EXPECT_EQ(a.doc.data->entries.back().name, "Outil (copie)");

  // Duplicating moved the selection to the copy, so it is set back to the original.
  a.nav.selected = kPlain;
  a.nav.main_view = MainView::log();
  keys({key(Key::Delete)});
  EXPECT_FALSE(a.nav.pending_delete) << "not in the journal view";

  a.nav.main_view = MainView::home();
  a.nav.selected.reset();
  keys({key(Key::N, kCtrl)});
  ASSERT_TRUE(a.dialogs.editor.editor);
  EXPECT_EQ(a.dialogs.editor.editor->kind, EntryKind::Rdp);
}

TEST_F(Shortcuts, NothingActsUnderADialog) {
  App& a = start_with_field();
  a.dialogs.show_sort_all = true;
  // The dialog gets two frames to be on screen before any key arrives.
  shell->step();
  shell->step();
  keys({key(Key::B, kCtrl), key(Key::K, kCtrlShift), key(Key::F11)});
  EXPECT_TRUE(a.nav.nav_shown);
  EXPECT_FALSE(a.command_palette.palette_open);
  EXPECT_FALSE(a.sessions.window_fullscreen);
  EXPECT_TRUE(a.dialogs.show_sort_all);
}

TEST_F(Shortcuts, CtrlLLocksAndEndsTheFrame) {
  Data d = tree();
  write_encrypted(d, "mot de passe maître");
  App& a = start();
  // The store is unlocked directly and its data put in place by hand, so the test does not depend
  // on the lock screen.
  auto opened = a.doc.store.unlock("mot de passe maître");
  ASSERT_TRUE(opened.has_value());
  a.doc.data = std::move(*opened);
  a.apply_ui_state();
  shell->step();
  ASSERT_TRUE(a.nav.nav_shown);
  // Both keys share a frame: had Ctrl+B still been handled after the lock, nav_shown would have
  // turned false.
  keys({key(Key::L, kCtrl), key(Key::B, kCtrl)});
  EXPECT_FALSE(a.doc.data);
  EXPECT_TRUE(a.nav.nav_shown) << "Ctrl+B after the lock is not handled";
}

}  // namespace
}  // namespace calv::testing
