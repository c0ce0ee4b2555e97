// Construction on each data-file outcome, saving, locking and the window's clear colour,
// through a real App in the headless window.
#include <sys/stat.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "app/app_fixture.hpp"
#include "model/activity_log.hpp"
#include "model/demo.hpp"
#include "store/config_dir.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;

timespec mtime(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim;
}

bool find_entry(const Data& d, std::string_view name) {
  for (const auto& e : d.entries)
    if (e.name == name) return true;
  return false;
}

TEST_F(AppFixture, EmptyFolderGetsDemoDataWrittenAfterTheFirstFrame) {
  App& a = start();
  ASSERT_TRUE(a.doc.data.has_value());
  EXPECT_TRUE(a.doc.dirty);
  EXPECT_FALSE(std::filesystem::exists(data_file()));
  EXPECT_TRUE(a.window.reopen_pending);
  shell->step();
  EXPECT_FALSE(a.doc.dirty);
  settle_saves(a, *shell);  // the write the frame started, on the saving thread
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(find_entry(*back, "Production"));
  EXPECT_TRUE(find_entry(*back, "Poste de recette"));
  EXPECT_EQ(back->log.size(), 1u);
  EXPECT_FALSE(a.window.reopen_pending);
  // An empty saved `expanded` opened exactly the root folders, and that is what was saved.
  std::set<std::uint64_t> roots;
  for (const auto& e : back->entries)
    if (e.kind == EntryKind::Folder && !e.parent) roots.insert(e.id);
  EXPECT_EQ(back->ui.expanded, roots);
}

TEST_F(AppFixture, EncryptedFileStartsLockedAndWritesNothing) {
  write_encrypted(create_demo_data(clock), "maître");
  std::string before = read_file(data_file());
  App& a = start();
  EXPECT_FALSE(a.doc.data.has_value());
  EXPECT_FALSE(a.doc.load_error.has_value());
  EXPECT_TRUE(a.doc.store.encrypted());
  a.doc.dirty = true;
  shell->step();
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Locked);
  EXPECT_EQ(panels(), (std::vector<std::string>{"status_bar", "lock_screen"}));
  EXPECT_TRUE(a.doc.dirty);  // housekeeping saves only loaded data
  EXPECT_TRUE(a.save_data());  // saving while locked writes nothing and clears the flag
  EXPECT_FALSE(a.doc.dirty);
  shell->quit();
  EXPECT_EQ(read_file(data_file()), before);
}

// A data file that links to a missing target (a synchronised folder not mounted yet): the
// window says so, naming both, shows no demonstration data and writes nothing anywhere.
TEST_F(AppFixture, DanglingLinkIsShownAndNothingIsWrittenThroughIt) {
  std::filesystem::create_directories(folder());
  const std::filesystem::path target = dir / "sync" / "donnees.json";
  std::filesystem::create_symlink(target, data_file());
  App& a = start();
  EXPECT_FALSE(a.doc.data.has_value());
  ASSERT_TRUE(a.doc.load_error.has_value());
  EXPECT_NE(a.doc.load_error->find(data_file().string()), std::string::npos) << *a.doc.load_error;
  EXPECT_NE(a.doc.load_error->find(target.string()), std::string::npos) << *a.doc.load_error;
  a.doc.dirty = true;
  for (int i = 0; i < 3; ++i) {
    clock.advance(std::chrono::seconds(5));
    shell->step();
  }
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Locked);
  EXPECT_TRUE(a.save_data());
  shell->quit();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  EXPECT_FALSE(std::filesystem::exists(dir / "sync"));
  EXPECT_TRUE(std::filesystem::is_symlink(data_file()));
}

// The move from the former folder removed the former data file: the activity log says so once
// the data is loaded.
TEST_F(AppFixture, MoveFromTheFormerFolderIsLogged) {
  std::filesystem::create_directories(dir / "Ambrelouve");
  {
    StoreOpen o = Store::open(dir / "Ambrelouve" / "donnees.json");
    ASSERT_TRUE(o.store.save(create_demo_data(clock)));
  }
  std::filesystem::remove_all(folder());  // the move happens only into a folder not there yet
  migrate_config_dir(dir);
  ASSERT_TRUE(std::filesystem::exists(data_file()));
  EXPECT_FALSE(std::filesystem::exists(dir / "Ambrelouve" / "donnees.json"));
  App& a = start();
  ASSERT_TRUE(a.doc.data.has_value());
  ASSERT_FALSE(a.doc.data->log.empty());
  EXPECT_NE(a.doc.data->log.back().text.find("l'ancien donnees.json"), std::string::npos) << a.doc.data->log.back().text;
  EXPECT_EQ(take_migration_note(), std::nullopt);
}

TEST_F(AppFixture, GarbageFileIsShownAndNeverOverwritten) {
  const std::string garbage = "{ceci n'est pas du JSON \xff\x00 valide";
  write_file(data_file(), garbage);
  App& a = start();
  EXPECT_FALSE(a.doc.data.has_value());
  ASSERT_TRUE(a.doc.load_error.has_value());
  EXPECT_FALSE(a.doc.load_error->empty());
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Locked);
  // A close request while nothing is loaded minimises, then the window ends anyway.
  shell->step({ev::CloseRequested{}});
  EXPECT_EQ(shell->count_commands<vc::Minimize>(), 1);
  shell->quit();
  EXPECT_EQ(read_file(data_file()), garbage);
}

TEST_F(AppFixture, SecondInstanceIsReadOnlyAndLeavesTheFileAlone) {
  // The first instance writes the file and keeps the lock.
  App& first = start();
  shell->step();
  settle_saves(first, *shell);
  ASSERT_TRUE(std::filesystem::exists(data_file()));
  ASSERT_TRUE(first.doc.store.holds_lock());
  std::string bytes = read_file(data_file());
  timespec before = mtime(data_file());

  FakeClock clock2;
  App* second = nullptr;
  auto cfg = folder();
  HeadlessShell shell2(HeadlessOptions{}, [&](ShellCreateContext& cc) {
    auto a = std::make_unique<App>(cc, AppStart{}, env_for(cfg, clock2));
    second = a.get();
    return a;
  });
  ASSERT_TRUE(second->doc.store.read_only());
  ASSERT_TRUE(second->doc.data.has_value());
  ASSERT_TRUE(second->window.status.has_value());
  EXPECT_EQ(second->window.status->text,
            "Calvanesse est déjà ouvert dans une autre fenêtre : cette fenêtre est en lecture seule");
  EXPECT_EQ(second->window.status->kind, StatusKind::Error);
  second->doc.dirty = true;
  second->nav.selected = second->doc.data->entries.back().id;
  for (int i = 0; i < 3; ++i) shell2.step();
  EXPECT_FALSE(second->doc.dirty);
  shell2.quit();
  timespec after = mtime(data_file());
  EXPECT_EQ(after.tv_sec, before.tv_sec);
  EXPECT_EQ(after.tv_nsec, before.tv_nsec);
  EXPECT_EQ(read_file(data_file()), bytes);
}

TEST_F(AppFixture, NoConfigurationFolderMeansDemoDataInMemory) {
  shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
    AppEnv env = env_for(folder(), clock);
    env.config_dir = [] { return std::optional<std::filesystem::path>(); };
    auto a = std::make_unique<App>(cc, AppStart{}, env);
    app = a.get();
    return a;
  });
  ASSERT_TRUE(app->doc.data.has_value());
  EXPECT_FALSE(app->doc.store.path().has_value());
  shell->step();
  EXPECT_FALSE(app->doc.dirty);  // the store without a path reports success
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(AppFixture, SaveRebuildsUiStateAndFailedSaveRetriesAfterFifteenSeconds) {
  App& a = start();
  shell->step();
  a.nav.nav_shown = false;
  a.nav.ribbon_tab = 3;
  a.nav.selected = a.doc.data->entries[2].id;
  a.doc.dirty = true;
  shell->step();
  settle_saves(a, *shell);
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->ui.hide_nav);
  EXPECT_EQ(back->ui.ribbon, 3);
  EXPECT_EQ(back->ui.selected, a.doc.data->entries[2].id);

  // Make writing impossible: the folder becomes a file.
  std::filesystem::remove_all(folder());
  write_file(folder(), "x");
  a.doc.dirty = true;
  shell->step();
  settle_saves(a, *shell);
  ASSERT_TRUE(a.window.status.has_value());
  EXPECT_TRUE(a.window.status->text.starts_with("Enregistrement impossible : ")) << a.window.status->text;
  EXPECT_EQ(a.window.status->kind, StatusKind::Error);
  EXPECT_TRUE(a.doc.dirty);
  ASSERT_TRUE(a.doc.save_retry_at.has_value());
  auto first_failure = a.window.status->set_at;
  // No retry at every frame...
  for (int i = 0; i < 20; ++i) {
    shell->step();
    EXPECT_FALSE(a.doc.saving->busy());
    EXPECT_FALSE(a.doc.saving->copying());
  }
  EXPECT_EQ(a.window.status->set_at, first_failure);
  // ...but once 15 seconds have passed, and then the write works again.
  std::filesystem::remove(folder());
  std::filesystem::create_directories(folder());
  clock.advance(15s);
  shell->step();
  EXPECT_FALSE(a.doc.dirty);
  settle_saves(a, *shell);
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_FALSE(a.doc.save_retry_at.has_value());
  EXPECT_TRUE(std::filesystem::exists(data_file()));
}

// Each run copies the data file aside before its first write. A copy that cannot be made
// does not stop the write, and leaves a line in the activity log, written with the next save.
TEST_F(AppFixture, FirstWriteOfARunCopiesTheFileAndLogsAFailedCopy) {
  const std::string kLine = "Copie automatique du fichier de données impossible avant l'enregistrement";
  for (bool copy_fails : {false, true}) {
    SCOPED_TRACE(copy_fails ? "copy impossible" : "copy made");
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    {
      // Two log lines: not freshly created demonstration data, which the first frame writes.
      Data d = create_demo_data(clock);
      log_activity(d, "Entrée modifiée", false, clock);
      StoreOpen o = Store::open(data_file());
      ASSERT_TRUE(o.store.save(d).has_value());
    }
    // A file where the folder of copies should go.
    if (copy_fails) write_file(folder() / "sauvegardes", "x");
    App& a = start();
    shell->step();
    EXPECT_FALSE(a.doc.dirty);  // nothing changed: no write, no copy
    a.nav.selected = a.doc.data->entries[1].id;
    a.doc.dirty = true;
    shell->step();
    settle_saves(a, *shell);
    EXPECT_EQ(a.doc.store.first_copy().has_value(), !copy_fails);
    bool logged = !a.doc.data->log.empty() && a.doc.data->log.back().text == kLine;
    EXPECT_EQ(logged, copy_fails);
    shell->step();  // the log line's own write
    settle_saves(a, *shell);
    EXPECT_FALSE(a.doc.dirty);
    auto back = read_back(data_file());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ui.selected, a.doc.data->entries[1].id);
    EXPECT_EQ(!back->log.empty() && back->log.back().text == kLine, copy_fails);
    // Tried once per run only.
    a.doc.dirty = true;
    shell->step();
    settle_saves(a, *shell);
    EXPECT_EQ(std::count_if(a.doc.data->log.begin(), a.doc.data->log.end(),
                            [&](const LogLine& l) { return l.text == kLine; }),
              copy_fails ? 1 : 0);
    shell.reset();
  }
}

TEST_F(AppFixture, SuccessStatusOnlyAfterASuccessfulSave) {
  App& a = start();
  shell->step();
  EXPECT_TRUE(a.save_with_status("Coffre chiffré"));
  EXPECT_EQ(a.window.status->text, "Coffre chiffré");
  std::filesystem::remove_all(folder());
  write_file(folder(), "x");
  EXPECT_FALSE(a.save_with_status("Protection retirée"));
  EXPECT_TRUE(a.window.status->text.starts_with("Enregistrement impossible : "));
  EXPECT_EQ(a.window.status->kind, StatusKind::Error);
}

TEST_F(AppFixture, LockVaultWipesSecretsAndDialogState) {
  Data d = create_demo_data(clock);
  write_encrypted(d, "maître");
  App& a = start();
  ASSERT_FALSE(a.doc.data.has_value());
  auto opened = a.doc.store.unlock("maître");
  ASSERT_TRUE(opened.has_value());
  a.doc.data = std::move(*opened);
  a.apply_ui_state();
  shell->step();
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Normal);

  a.doc.lock_password.assign("mot de passe tapé");
  a.dialogs.master.open = true;
  a.dialogs.master.password.assign("nouveau secret");
  a.dialogs.master.confirm.assign("nouveau secret");
  a.dialogs.ask_prompts.push_back(
      AskPrompt{AskpassRequest{1, "Password:", {}}, PromptKind::password(), SecretString("réponse"), false, true});
  a.nav.pending_delete = 3;
  a.nav.password_revealed = true;
  a.doc.dirty = true;
  // What ImGui copied from a password field being edited.
  ImGuiInputTextState& edit = a.gui->InputTextState;
  edit.TextA.resize(16);
  std::memcpy(edit.TextA.Data, "secret en cours", 16);
  edit.ID = 77;
  a.dispatch(act::LockVault{});
  EXPECT_EQ(edit.TextA.Size, 0);
  EXPECT_EQ(edit.ID, 0u);

  EXPECT_FALSE(a.doc.data.has_value());
  EXPECT_FALSE(a.doc.store.unlocked());
  EXPECT_FALSE(a.doc.dirty);
  EXPECT_TRUE(a.doc.lock_password.empty());
  for (char c : a.doc.lock_password.raw_buffer_for_tests()) EXPECT_EQ(c, '\0');
  EXPECT_FALSE(a.dialogs.master.open);
  EXPECT_TRUE(a.dialogs.master.password.empty());
  EXPECT_TRUE(a.dialogs.master.confirm.empty());
  EXPECT_TRUE(a.dialogs.ask_prompts.front().answer.empty());
  EXPECT_FALSE(a.nav.pending_delete.has_value());
  EXPECT_FALSE(a.nav.password_revealed);
  EXPECT_FALSE(a.master_password_change_allowed());
  shell->step();
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Locked);
  // The saved file opens again with the password: the lock saved before forgetting.
  auto again = Store::open(data_file());
  EXPECT_TRUE(std::holds_alternative<load_outcome::Encrypted>(again.outcome));
}

TEST_F(AppFixture, LockVaultWithoutMasterPasswordDoesNothingAndFailedSaveCancelsTheLock) {
  App& a = start();
  shell->step();
  a.dispatch(act::LockVault{});
  EXPECT_TRUE(a.doc.data.has_value());

  // Encrypted, but the save fails: the lock is cancelled and nothing is wiped.
  ASSERT_TRUE(a.doc.store.set_master_password("m").has_value());
  std::filesystem::remove_all(folder());
  write_file(folder(), "x");
  a.doc.lock_password.assign("abc");
  a.lock_vault();
  EXPECT_TRUE(a.doc.data.has_value());
  EXPECT_TRUE(a.doc.store.unlocked());
  ASSERT_TRUE(a.window.status.has_value());
  EXPECT_EQ(a.window.status->text, "Verrouillage annulé : les modifications n'ont pas pu être enregistrées");
  EXPECT_EQ(a.doc.lock_password.view(), "abc");
}

TEST_F(AppFixture, ClearColourIsPremultipliedDarkGrey) {
  App& a = start();
  auto c = a.clear_color();
  EXPECT_FLOAT_EQ(c[0] * 255, 9);
  EXPECT_FLOAT_EQ(c[1] * 255, 9);
  EXPECT_FLOAT_EQ(c[2] * 255, 9);
  EXPECT_FLOAT_EQ(c[3] * 255, 180);
}

}  // namespace
}  // namespace calv::testing
