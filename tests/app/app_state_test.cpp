// Construction on each data-file outcome, the saved interface state, saving, locking and
// shut-down, through a real App in the headless window.
#include <sys/stat.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "app/app_fixture.hpp"
#include "model/demo.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;

std::optional<Data> read_back(const std::filesystem::path& file) {
  StoreOpen o = Store::open(file);
  if (auto* p = std::get_if<load_outcome::Plain>(&o.outcome)) return std::move(p->data);
  return std::nullopt;
}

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
  ASSERT_TRUE(a.data.has_value());
  EXPECT_TRUE(a.dirty);
  EXPECT_FALSE(std::filesystem::exists(data_file()));
  EXPECT_TRUE(a.reopen_pending);
  shell->step();
  EXPECT_FALSE(a.dirty);
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(find_entry(*back, "Production"));
  EXPECT_TRUE(find_entry(*back, "Poste de recette"));
  EXPECT_EQ(back->log.size(), 1u);
  EXPECT_FALSE(a.reopen_pending);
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
  EXPECT_FALSE(a.data.has_value());
  EXPECT_FALSE(a.load_error.has_value());
  EXPECT_TRUE(a.store.encrypted());
  a.dirty = true;
  shell->step();
  EXPECT_EQ(a.last_branch, FrameBranch::Locked);
  EXPECT_EQ(panels(), (std::vector<std::string>{"status_bar", "lock_screen"}));
  EXPECT_TRUE(a.dirty);  // housekeeping saves only loaded data
  EXPECT_TRUE(a.save_data());  // saving while locked writes nothing and clears the flag
  EXPECT_FALSE(a.dirty);
  shell->quit();
  EXPECT_EQ(read_file(data_file()), before);
}

TEST_F(AppFixture, GarbageFileIsShownAndNeverOverwritten) {
  const std::string garbage = "{ceci n'est pas du JSON \xff\x00 valide";
  write_file(data_file(), garbage);
  App& a = start();
  EXPECT_FALSE(a.data.has_value());
  ASSERT_TRUE(a.load_error.has_value());
  EXPECT_FALSE(a.load_error->empty());
  for (int i = 0; i < 3; ++i) shell->step();
  EXPECT_EQ(a.last_branch, FrameBranch::Locked);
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
  ASSERT_TRUE(std::filesystem::exists(data_file()));
  ASSERT_TRUE(first.store.holds_lock());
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
  ASSERT_TRUE(second->store.read_only());
  ASSERT_TRUE(second->data.has_value());
  ASSERT_TRUE(second->status.has_value());
  EXPECT_EQ(second->status->text,
            "Calvanesse est déjà ouvert dans une autre fenêtre : cette fenêtre est en lecture seule");
  EXPECT_EQ(second->status->kind, StatusKind::Error);
  second->dirty = true;
  second->selected = second->data->entries.back().id;
  for (int i = 0; i < 3; ++i) shell2.step();
  EXPECT_FALSE(second->dirty);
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
  ASSERT_TRUE(app->data.has_value());
  EXPECT_FALSE(app->store.path().has_value());
  shell->step();
  EXPECT_FALSE(app->dirty);  // the store without a path reports success
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

struct UiCase {
  const char* name;
  std::function<void(UiState&, const Data&)> saved;
  std::function<void(const App&, const Data&)> check;
};

TEST_F(AppFixture, ApplyUiStateTakesSavedValuesAndMendsOutOfRangeOnes) {
  const std::vector<UiCase> cases = {
      {"nav and ribbon of 7 and 4 become 0",
       [](UiState& u, const Data&) { u.nav = 7; u.ribbon = 4; },
       [](const App& a, const Data&) { EXPECT_EQ(a.nav_section, 0); EXPECT_EQ(a.ribbon_tab, 0); }},
      {"nav and ribbon in range are kept",
       [](UiState& u, const Data&) { u.nav = 3; u.ribbon = 2; u.hide_nav = true; },
       [](const App& a, const Data&) {
         EXPECT_EQ(a.nav_section, 3); EXPECT_EQ(a.ribbon_tab, 2); EXPECT_FALSE(a.nav_shown); }},
      {"unknown selection leaves nothing selected",
       [](UiState& u, const Data&) { u.selected = 999999; },
       [](const App& a, const Data&) { EXPECT_FALSE(a.selected.has_value()); }},
      {"known selection is selected",
       [](UiState& u, const Data& d) { u.selected = d.entries[3].id; },
       [](const App& a, const Data& d) { EXPECT_EQ(a.selected, d.entries[3].id); }},
      {"saved expanded set is taken exactly",
       [](UiState& u, const Data& d) { u.expanded = {d.entries[0].id, 424242}; },
       [](const App& a, const Data& d) {
         EXPECT_EQ(a.expanded, (std::set<std::uint64_t>{d.entries[0].id, 424242})); }},
      {"only the seven import labels, and only non-empty paths",
       [](UiState& u, const Data&) {
         u.import_paths = {{"PuTTY", "/tmp/putty.reg"}, {"Remmina", ""}, {"Inconnu", "/x"}};
       },
       [](const App& a, const Data&) {
         EXPECT_EQ(a.import_paths, (std::map<std::string, std::string>{{"PuTTY", "/tmp/putty.reg"}})); }},
      {"quick kind, transfer path and remote folders",
       [](UiState& u, const Data&) {
         u.quick_kind = EntryKind::Ssh; u.transfer_path = "/tmp/x.json"; u.sftp_dirs = {{5, "/srv"}};
       },
       [](const App& a, const Data&) {
         EXPECT_EQ(a.quick_kind, EntryKind::Ssh); EXPECT_EQ(a.transfer_path, "/tmp/x.json");
         EXPECT_EQ(a.sftp_dirs, (std::map<std::uint64_t, std::string>{{5, "/srv"}})); }},
      {"empty transfer path keeps the documents default",
       [](UiState& u, const Data&) { u.transfer_path.clear(); },
       [](const App& a, const Data&) {
         EXPECT_TRUE(a.transfer_path.ends_with("export-connexions.json")); EXPECT_EQ(a.quick_kind, EntryKind::Rdp); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Data d = create_demo_data(clock);
    c.saved(d.ui, d);
    std::filesystem::remove(data_file());
    {
      StoreOpen o = Store::open(data_file());
      ASSERT_TRUE(o.store.save(d).has_value());
    }
    start();
    c.check(*app, d);
    shell.reset();
  }
}

TEST_F(AppFixture, SaveRebuildsUiStateAndFailedSaveRetriesAfterFifteenSeconds) {
  App& a = start();
  shell->step();
  a.nav_shown = false;
  a.ribbon_tab = 3;
  a.selected = a.data->entries[2].id;
  a.dirty = true;
  shell->step();
  auto back = read_back(data_file());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->ui.hide_nav);
  EXPECT_EQ(back->ui.ribbon, 3);
  EXPECT_EQ(back->ui.selected, a.data->entries[2].id);

  // Make writing impossible: the folder becomes a file.
  std::filesystem::remove_all(folder());
  write_file(folder(), "x");
  a.dirty = true;
  shell->step();
  ASSERT_TRUE(a.status.has_value());
  EXPECT_TRUE(a.status->text.starts_with("Enregistrement impossible : ")) << a.status->text;
  EXPECT_EQ(a.status->kind, StatusKind::Error);
  EXPECT_TRUE(a.dirty);
  ASSERT_TRUE(a.save_retry_at.has_value());
  auto first_failure = a.status->set_at;
  // No retry at every frame...
  for (int i = 0; i < 20; ++i) shell->step();
  EXPECT_EQ(a.status->set_at, first_failure);
  // ...but once 15 seconds have passed, and then the write works again.
  std::filesystem::remove(folder());
  std::filesystem::create_directories(folder());
  clock.advance(15s);
  shell->step();
  EXPECT_FALSE(a.dirty);
  EXPECT_FALSE(a.save_retry_at.has_value());
  EXPECT_TRUE(std::filesystem::exists(data_file()));
}

TEST_F(AppFixture, SuccessStatusOnlyAfterASuccessfulSave) {
  App& a = start();
  shell->step();
  EXPECT_TRUE(a.save_with_status("Coffre chiffré"));
  EXPECT_EQ(a.status->text, "Coffre chiffré");
  std::filesystem::remove_all(folder());
  write_file(folder(), "x");
  EXPECT_FALSE(a.save_with_status("Protection retirée"));
  EXPECT_TRUE(a.status->text.starts_with("Enregistrement impossible : "));
  EXPECT_EQ(a.status->kind, StatusKind::Error);
}

TEST_F(AppFixture, LockVaultWipesSecretsAndDialogState) {
  Data d = create_demo_data(clock);
  write_encrypted(d, "maître");
  App& a = start();
  ASSERT_FALSE(a.data.has_value());
  auto opened = a.store.unlock("maître");
  ASSERT_TRUE(opened.has_value());
  a.data = std::move(*opened);
  a.apply_ui_state();
  shell->step();
  EXPECT_EQ(a.last_branch, FrameBranch::Normal);

  a.lock_password.assign("mot de passe tapé");
  a.master.open = true;
  a.master.password.assign("nouveau secret");
  a.master.confirm.assign("nouveau secret");
  a.ask_prompts.push_back(AskPrompt{"Password:", 1, 1, SecretString("réponse"), false, true});
  a.pending_delete = 3;
  a.password_revealed = true;
  a.dirty = true;
  // What ImGui copied from a password field being edited.
  ImGuiInputTextState& edit = a.gui->InputTextState;
  edit.TextA.resize(16);
  std::memcpy(edit.TextA.Data, "secret en cours", 16);
  edit.ID = 77;
  a.dispatch(act::LockVault{});
  EXPECT_EQ(edit.TextA.Size, 0);
  EXPECT_EQ(edit.ID, 0u);

  EXPECT_FALSE(a.data.has_value());
  EXPECT_FALSE(a.store.unlocked());
  EXPECT_FALSE(a.dirty);
  EXPECT_TRUE(a.lock_password.empty());
  for (char c : a.lock_password.raw_buffer_for_tests()) EXPECT_EQ(c, '\0');
  EXPECT_FALSE(a.master.open);
  EXPECT_TRUE(a.master.password.empty());
  EXPECT_TRUE(a.master.confirm.empty());
  EXPECT_TRUE(a.ask_prompts.front().answer.empty());
  EXPECT_FALSE(a.pending_delete.has_value());
  EXPECT_FALSE(a.password_revealed);
  EXPECT_FALSE(a.master_password_change_allowed());
  shell->step();
  EXPECT_EQ(a.last_branch, FrameBranch::Locked);
  // The saved file opens again with the password: the lock saved before forgetting.
  auto again = Store::open(data_file());
  EXPECT_TRUE(std::holds_alternative<load_outcome::Encrypted>(again.outcome));
}

TEST_F(AppFixture, LockVaultWithoutMasterPasswordDoesNothingAndFailedSaveCancelsTheLock) {
  App& a = start();
  shell->step();
  a.dispatch(act::LockVault{});
  EXPECT_TRUE(a.data.has_value());

  // Encrypted, but the save fails: the lock is cancelled and nothing is wiped.
  ASSERT_TRUE(a.store.set_master_password("m").has_value());
  std::filesystem::remove_all(folder());
  write_file(folder(), "x");
  a.lock_password.assign("abc");
  a.lock_vault();
  EXPECT_TRUE(a.data.has_value());
  EXPECT_TRUE(a.store.unlocked());
  ASSERT_TRUE(a.status.has_value());
  EXPECT_EQ(a.status->text, "Verrouillage annulé : les modifications n'ont pas pu être enregistrées");
  EXPECT_EQ(a.lock_password.view(), "abc");
}

TEST_F(AppFixture, CloseRequestMinimisesWithDefaultSettings) {
  App& a = start();
  shell->step();
  shell->step({ev::CloseRequested{}});
  EXPECT_FALSE(shell->exited());
  EXPECT_EQ(shell->count_commands<vc::CancelClose>(), 1);
  EXPECT_EQ(shell->count_commands<vc::Minimize>(), 1);
  EXPECT_TRUE(a.data.has_value());
}

TEST_F(AppFixture, CloseGoesAheadWhenSetToQuitOrWhenQuittingAndSaves) {
  struct Case {
    const char* name;
    bool close_minimizes;
    bool quitting;
  };
  for (const Case& c : {Case{"close set to quit", false, false}, Case{"person chose to quit", true, true}}) {
    SCOPED_TRACE(c.name);
    App& a = start();
    shell->step();
    a.data->settings.close_minimizes = c.close_minimizes;
    a.quitting = c.quitting;
    a.selected = a.data->entries[5].id;  // changed state, saved at shut-down
    shell->step({ev::CloseRequested{}});
    EXPECT_TRUE(shell->exited());
    EXPECT_EQ(shell->count_commands<vc::Minimize>(), 0);
    auto back = read_back(data_file());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ui.selected, a.data->entries[5].id);
    EXPECT_EQ(back->settings.close_minimizes, c.close_minimizes);
    shell.reset();
  }
}

TEST_F(AppFixture, ClearColourIsPremultipliedDarkGrey) {
  App& a = start();
  auto c = a.clear_color();
  EXPECT_FLOAT_EQ(c[0] * 255, 9);
  EXPECT_FLOAT_EQ(c[1] * 255, 9);
  EXPECT_FLOAT_EQ(c[2] * 255, 9);
  EXPECT_FLOAT_EQ(c[3] * 255, 180);
}

TEST_F(AppFixture, ScreenshotModeUsesDemoDataWithoutTouchingTheFolder) {
  App& a = start(AppStart{std::string((dir / "shot.png").string()), true});
  ASSERT_TRUE(a.data.has_value());
  EXPECT_FALSE(a.store.path().has_value());
  EXPECT_FALSE(a.ai_enabled);  // --ai in screenshot mode does not start AI control
  EXPECT_FALSE(a.reopen_pending);
  ASSERT_TRUE(a.selected.has_value());
  EXPECT_EQ(a.reachability.at(*a.selected).state, Reachability::State::Reachable);
  EXPECT_EQ(a.reachability.at(*a.selected).millis, 12u);
  for (const auto& e : a.data->entries) {
    if (e.kind == EntryKind::Folder) {
      EXPECT_TRUE(a.expanded.count(e.id)) << e.name;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

}  // namespace
}  // namespace calv::testing
