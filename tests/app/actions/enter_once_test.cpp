// One Enter does one thing: the control that acts on it uses it up for the frame, so the
// entry selected in the tree behind it is not opened by the same key.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"

namespace calv::testing {
namespace {

using EnterOnce = DialogsFixture;

// Enter on the lock screen unlocks, and the dashboard that comes back with the selection
// kept opens nothing.
TEST_F(EnterOnce, UnlockingWithEnterOpensNoEntry) {
  const std::string master = "cheval agrafe pile";
  start_on(tree(), master);
  app->nav.selected = kPlain;
  settle();
  ui->press_key(Key::Enter);  // the shortcut itself still opens the selection
  settle();
  ASSERT_EQ(app->sessions.sessions.size(), 1u);
  app->nav.main_view = MainView::home();

  app->dispatch(act::LockVault{});
  settle();
  ASSERT_FALSE(app->doc.data);
  ui->type_text(master);
  settle();
  ui->press_key(Key::Enter);
  settle();
  ASSERT_TRUE(app->doc.data) << app->doc.unlock_error.value_or("");
  EXPECT_EQ(app->nav.selected, std::optional<std::uint64_t>(kPlain)) << "the selection is still there";
  EXPECT_EQ(app->nav.main_view, MainView::home());
  EXPECT_EQ(app->sessions.sessions.size(), 1u) << "Enter unlocked and also opened the selected entry";
}

// Enter in the quick-connect field with RDP chosen asks for the credentials, and only that.
TEST_F(EnterOnce, QuickConnectWithEnterOpensOnlyItsOwnPrompt) {
  start_on(tree());
  app->nav.selected = kPlain;
  app->nav.quick_kind = EntryKind::Rdp;
  settle();
  ASSERT_TRUE(ui->click("Connexion rapide"));
  ui->type_text("admin@127.0.0.1");
  settle();
  ui->press_key(Key::Enter);
  settle();
  EXPECT_TRUE(app->dialogs.cred_prompt) << "the credentials are asked for";
  EXPECT_TRUE(app->sessions.sessions.empty()) << "Enter also opened the selected entry";
}

}  // namespace
}  // namespace calv::testing
