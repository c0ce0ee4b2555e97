// Backups to a folder destination driven through the window: the settings card's "Ajouter…",
// "Modifier…", "Sauvegarder" and "Restaurer…", the destination dialog with its write test,
// the bytes chosen (refused in plain, the data file as stored under a master password), the
// due backups of the housekeeping step, and the AI kept away from every button.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "app/backup_ui/backup_dialogs.hpp"
#include "app/backup_ui/transfer_fixture.hpp"
#include "backup/backup_run.hpp"
#include "model/helpers.hpp"
#include "support/closed_port.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRefusal =
    "Sauvegarde non chiffrée refusée : définissez un mot de passe maître, un mot de passe pour cette destination, ou "
    "autorisez le fichier en clair";

struct BackupTargets : TransferFixture {
  fs::path nas() const { return dir / "nas"; }

  static Target folder_target(std::uint64_t id, std::string name, const fs::path& url, std::uint8_t when) {
    Target t;
    t.id = id;
    t.name = std::move(name);
    t.url = url.string();
    t.keep = 30;
    t.schedule = when;
    return t;
  }

  void open_data_page() {
    app->dispatch(act::OpenSettings{6});
    settle();
  }
  // Frames until no backup or restore runs.
  void wait_backups() {
    ASSERT_TRUE(wait_until([&] {
      shell->step();
      return app->backups.running_backups.empty();
    })) << "a backup never ended";
    settle();
  }
  Target& target(std::size_t i) { return app->doc.data->settings.backup_targets.at(i); }
};

TEST_F(BackupTargets, AddFromTheCardEditSaveAndCancel) {
  Data d = tree();
  d.settings.backup_targets.push_back(folder_target(3, "NAS", nas(), schedule::kOnDemand));
  d.settings.backup_targets.push_back(folder_target(7, "Clé USB", dir / "usb", schedule::kOnDemand));
  start_on(d);
  open_data_page();
  ASSERT_TRUE(ui->click("Ajouter…"));
  settle();
  ASSERT_TRUE(ui->click("FTP / FTPS"));
  settle();
  ASSERT_TRUE(app->backups.editing_target);
  const Target& fresh = *app->backups.editing_target;
  EXPECT_EQ(fresh.id, 8u);
  EXPECT_EQ(fresh.name, "FTP");
  EXPECT_EQ(fresh.kind, TargetKind::Ftp);
  EXPECT_EQ(fresh.schedule, schedule::kDaily);
  EXPECT_EQ(fresh.keep, 30u);
  EXPECT_EQ(count("Copies gardées"), 0) << "curl destinations keep every copy";
  EXPECT_EQ(count("Utilisateur"), 1);
  ASSERT_TRUE(ui->click("Annuler"));
  settle();
  EXPECT_FALSE(app->backups.editing_target);
  EXPECT_EQ(app->doc.data->settings.backup_targets.size(), 2u);

  // "Modifier…" on the first row; a new name; saved: it moves to the end and is logged.
  ASSERT_TRUE(ui->click("Modifier…"));
  settle();
  ASSERT_TRUE(app->backups.editing_target);
  EXPECT_EQ(app->backups.editing_target->id, 3u);
  type_into("Nom", "NAS du bureau");
  ASSERT_TRUE(ui->click("Enregistrer"));
  settle();
  EXPECT_FALSE(app->backups.editing_target);
  ASSERT_EQ(app->doc.data->settings.backup_targets.size(), 2u);
  EXPECT_EQ(target(1).id, 3u);
  EXPECT_EQ(target(1).name, "NAS du bureau");
  EXPECT_TRUE(logged("Destination de sauvegarde enregistrée : NAS du bureau"));
  settle_saves(*app, *shell);
  std::optional<Data> saved = read_back(data_file());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->settings.backup_targets.size(), 2u);
  EXPECT_EQ(saved->settings.backup_targets[1].name, "NAS du bureau");

  // "Supprimer" removes it.
  ASSERT_TRUE(ui->click("Modifier…"));
  settle();
  ASSERT_TRUE(ui->click("Supprimer"));
  settle();
  ASSERT_EQ(app->doc.data->settings.backup_targets.size(), 1u);
  EXPECT_TRUE(logged("Destination de sauvegarde supprimée : Clé USB"));
}

TEST_F(BackupTargets, FolderDialogWriteTestAndPlainCheckBox) {
  Data d = tree();
  d.settings.backup_targets.push_back(folder_target(1, "NAS", nas() / "calvanesse", schedule::kOnDemand));
  start_on(d);
  open_data_page();
  ASSERT_TRUE(ui->click("Modifier…"));
  settle();
  EXPECT_EQ(count("Copies gardées"), 0) << "a number field, registered by its row only";
  EXPECT_EQ(count("Autoriser une sauvegarde non chiffrée"), 1);
  ASSERT_TRUE(ui->click("Tester"));
  ASSERT_TRUE(ui->click("Tester")) << "a second click while the test runs starts nothing";
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return app->backups.write_test_result.has_value();
  }));
  ASSERT_TRUE(*app->backups.write_test_result);
  EXPECT_EQ(**app->backups.write_test_result, "Dossier accessible en écriture");
  EXPECT_TRUE(fs::is_directory(nas() / "calvanesse"));
  // A files password hides the check box; the stored choice is kept.
  type_into("Mot de passe des fichiers", "fichier-secret");
  EXPECT_EQ(count("Autoriser une sauvegarde non chiffrée"), 0);
  ASSERT_TRUE(ui->click("Annuler"));
  settle();
  EXPECT_TRUE(target(0).password.empty()) << "cancelled";
}

TEST_F(BackupTargets, PlainRefusedThenAllowedThenRestored) {
  Data d = tree();
  d.settings.backup_targets.push_back(folder_target(1, "NAS", nas(), schedule::kOnDemand));
  start_on(d);
  open_data_page();
  ASSERT_TRUE(ui->click("Sauvegarder"));
  settle();
  EXPECT_NE(target(0).last, 0);
  EXPECT_FALSE(target(0).last_ok);
  EXPECT_EQ(target(0).last_msg, kRefusal);
  const std::string line = fmt::format("Sauvegarde vers « NAS » impossible : {}", kRefusal);
  EXPECT_TRUE(logged(line));
  EXPECT_EQ(status(), line);
  EXPECT_FALSE(fs::exists(nas()));

  target(0).allow_plain = true;
  ASSERT_TRUE(ui->click("Sauvegarder"));
  ASSERT_TRUE(ui->click("Sauvegarder")) << "a second click while it runs starts nothing";
  wait_backups();
  EXPECT_TRUE(target(0).last_ok) << target(0).last_msg;
  EXPECT_TRUE(target(0).last_msg.starts_with("calvanesse-")) << target(0).last_msg;
  EXPECT_EQ(status(), "Sauvegarde envoyée à « NAS »");
  EXPECT_TRUE(logged(fmt::format("Sauvegarde envoyée à « NAS » : {}", target(0).last_msg)));
  const std::string latest = read_file(nas() / "calvanesse-derniere.calvanesse");
  EXPECT_NE(latest.find("Journal serveur"), std::string::npos) << "the data set in plain form";

  // "Restaurer…": the import dialog opens on the fetched copy, in restore mode.
  ASSERT_TRUE(ui->click("Restaurer…"));
  wait_backups();
  ASSERT_TRUE(app->transfer.import_all);
  EXPECT_EQ(app->transfer.import_all->source_name, "NAS");
  ASSERT_TRUE(app->transfer.import_all->fetched);
  EXPECT_EQ(app->transfer.import_all->fetched->view(), latest);
  EXPECT_TRUE(app->transfer.import_all->replace_all);
  EXPECT_FALSE(app->transfer.import_all->password_asked);
  EXPECT_GE(count("Restaurer"), 1);
}

TEST_F(BackupTargets, FilesPasswordAndMasterPasswordBytes) {
  Data d = tree();
  Target sealed = folder_target(1, "Chiffrée", nas() / "a", schedule::kOnDemand);
  sealed.password = SecretString("mot-de-passe-fichiers");
  d.settings.backup_targets.push_back(std::move(sealed));
  d.settings.backup_targets.push_back(folder_target(2, "Coffre", nas() / "b", schedule::kOnDemand));
  start_on(d, std::string("maître-2026"));
  // The data file is saved first, then sent as it stands on disk.
  app->start_backup(2);
  const std::string on_disk = read_file(data_file());
  wait_backups();
  app->start_backup(1);
  wait_backups();
  ASSERT_TRUE(target(0).last_ok) << target(0).last_msg;
  ASSERT_TRUE(target(1).last_ok) << target(1).last_msg;
  // Under the files password.
  const std::string a = read_file(nas() / "a" / "calvanesse-derniere.calvanesse");
  auto need = open_sealed_data(a, std::nullopt);
  ASSERT_FALSE(need);
  EXPECT_TRUE(std::holds_alternative<PasswordNeeded>(need.error()));
  EXPECT_TRUE(open_sealed_data(a, std::string_view("mot-de-passe-fichiers")));
  // Without one: the data file exactly as stored.
  EXPECT_EQ(read_file(nas() / "b" / "calvanesse-derniere.calvanesse"), on_disk);

  // A restore of an encrypted copy asks for its password.
  app->start_restore(1);
  wait_backups();
  ASSERT_TRUE(app->transfer.import_all);
  EXPECT_TRUE(app->transfer.import_all->password_asked);
}

TEST_F(BackupTargets, FailedRestoreAndDueBackupsOfTheFirstTick) {
  Data d = tree();
  Target daily = folder_target(1, "Quotidienne", nas() / "jour", schedule::kDaily);
  daily.allow_plain = true;
  d.settings.backup_targets.push_back(std::move(daily));
  Target weekly = folder_target(2, "Hebdo", nas() / "semaine", schedule::kWeekly);
  weekly.allow_plain = true;
  weekly.last = clock.now_unix() - 3599;
  weekly.last_ok = false;
  d.settings.backup_targets.push_back(std::move(weekly));
  d.settings.backup_targets.push_back(folder_target(3, "Vide", nas() / "vide", schedule::kOnDemand));
  start_on(d);
  wait_backups();
  EXPECT_TRUE(target(0).last_ok) << "never sent: due at the first check";
  EXPECT_TRUE(fs::exists(nas() / "jour" / "calvanesse-derniere.calvanesse"));
  EXPECT_FALSE(fs::exists(nas() / "semaine")) << "a failed weekly backup waits an hour";

  app->start_restore(3);
  wait_backups();
  EXPECT_FALSE(app->transfer.import_all);
  EXPECT_EQ(status(),
            "Restauration depuis « Vide » impossible : aucune sauvegarde dans ce dossier (No such file or directory "
            "(os error 2))");
  EXPECT_EQ(target(2).last, 0) << "a restore changes nothing on the destination";
}

TEST_F(BackupTargets, TheAiCannotPressTheButtons) {
  Data d = tree();
  Target t = folder_target(1, "NAS", nas(), schedule::kOnDemand);
  t.allow_plain = true;
  d.settings.backup_targets.push_back(std::move(t));
  start_on(d);
  open_data_page();
  ai_click("Sauvegarder");
  settle();
  ai_click("Restaurer…");
  settle();
  ai_click("Modifier…");
  settle();
  EXPECT_TRUE(app->backups.running_backups.empty());
  EXPECT_FALSE(app->backups.editing_target);
  ASSERT_TRUE(ui->click("Modifier…"));
  settle();
  ai_click("Supprimer");
  settle();
  ai_click("Tester");
  settle();
  EXPECT_TRUE(app->backups.editing_target) << "the dialog stays open";
  EXPECT_FALSE(app->backups.write_test);
  EXPECT_EQ(app->doc.data->settings.backup_targets.size(), 1u);
}

// A server that takes the connection and never answers: the close waits for the backup
// no longer than its own limit (curl alone would wait 120 seconds).
TEST_F(BackupTargets, CloseWaitsBoundedForAServerThatNeverAnswers) {
  std::optional<test::ClosedPort> silent(std::in_place);
  ASSERT_TRUE(silent->listen_silently());
  Data d = tree();
  Target t;
  t.id = 1;
  t.kind = TargetKind::WebDav;
  t.name = "Muet";
  t.url = fmt::format("http://127.0.0.1:{}/dav", silent->port());
  t.allow_plain = true;
  t.schedule = schedule::kAtExit;
  d.settings.backup_targets.push_back(std::move(t));
  start_on(d);
  const auto begin = std::chrono::steady_clock::now();
  app->on_exit();
  const auto waited = std::chrono::steady_clock::now() - begin;
  EXPECT_LT(waited, std::chrono::seconds(100)) << "the wait ends before curl's own limit";
  EXPECT_FALSE(app->backups.running_backups.empty()) << "abandoned, still running";
  EXPECT_EQ(target(0).last, 0);
  // The abandoned backup ends once the server goes away (its pending connection is reset); it
  // must not outlive the fixture whose clock its wake-up reads.
  silent.reset();
  EXPECT_TRUE(wait_until([&] { return app->backups.results.rx.try_recv().has_value(); }));
}

// Every entry renamed at each step, while a backup of the destination starts and runs: what
// the backup holds must be one step of the data, never entries of two moments side by side.
// Asked for once every change was written, it holds exactly the data of that moment (the copy
// the write took, or the data file as it stood); asked for with a change still unwritten, it
// holds that change.
struct BackupDuringEdits {
  const char* name;
  bool master;   // under a master password, without a files password: the data file itself
  bool written;  // every change written before the backup is asked for
};

class BackupHoldsOneState : public BackupTargets, public ::testing::WithParamInterface<BackupDuringEdits> {
 protected:
  void TearDown() override {
    // The case's name holds a "/": its folder lies in one of its own.
    const fs::path parent = dir.parent_path();
    BackupTargets::TearDown();
    std::error_code ec;
    fs::remove(parent, ec);
  }
};

TEST_P(BackupHoldsOneState, WhateverIsEditedWhileItStarts) {
  const BackupDuringEdits& c = GetParam();
  // Enough entries for the copy of the data set to take more than one slice of a frame.
  constexpr std::uint64_t kFirst = 100, kCount = 20000;
  Data d = tree();
  for (std::uint64_t i = 0; i < kCount; ++i)
    d.entries.push_back(entry(kFirst + i, EntryKind::Command, fmt::format("v0 {}", i), kFolder));
  d.next_id = kFirst + kCount;
  Target t = folder_target(1, "NAS", nas(), schedule::kOnDemand);
  const std::string files_password = "mot-de-passe-fichiers";
  if (!c.master) t.password = SecretString(files_password);
  d.settings.backup_targets.push_back(std::move(t));
  start_on(d, c.master ? std::optional<std::string>("maître-2026") : std::nullopt);

  int step = 0;
  const auto rename_all = [&] {
    ++step;
    for (Entry& e : app->doc.data->entries)
      if (e.id >= kFirst) e.name = fmt::format("v{} {}", step, e.id - kFirst);
    app->doc.dirty = true;
  };
  rename_all();
  if (c.written) settle_saves(*app, *shell);
  const int asked = step;
  app->start_backup(1);
  for (int frame = 0; frame < 8; ++frame) {
    rename_all();
    shell->step();
  }
  wait_backups();
  ASSERT_TRUE(target(0).last_ok) << target(0).last_msg;

  const std::string sent = read_file(nas() / "calvanesse-derniere.calvanesse");
  auto opened = open_sealed_data(sent, std::string_view(c.master ? "maître-2026" : files_password));
  ASSERT_TRUE(opened) << "the backup opens";
  std::set<int> steps;
  std::uint64_t renamed = 0;
  for (const Entry& e : opened->entries) {
    if (e.id < kFirst) continue;
    ++renamed;
    steps.insert(std::stoi(e.name.substr(1)));
  }
  EXPECT_EQ(renamed, kCount);
  ASSERT_EQ(steps.size(), 1u) << "entries of " << steps.size() << " moments in one backup";
  if (c.written) {
    EXPECT_EQ(*steps.begin(), asked) << "the data as it was asked for";
  } else {
    EXPECT_GE(*steps.begin(), asked) << "the change made before the backup was asked for";
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, BackupHoldsOneState,
                         ::testing::Values(BackupDuringEdits{"SealedCopyOfWrittenData", false, true},
                                           BackupDuringEdits{"SealedCopyOfAnUnwrittenChange", false, false},
                                           BackupDuringEdits{"DataFileAsWritten", true, true},
                                           BackupDuringEdits{"DataFileAfterAnUnwrittenChange", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackupDialogText, RcloneUrlSplitAndLabels) {
  RcloneUrl parts = split_rclone_url("nas:sauvegardes");
  EXPECT_EQ(parts.remote, std::optional<std::string>("nas"));
  EXPECT_EQ(parts.path, "sauvegardes");
  parts.path = "/archives";
  EXPECT_EQ(join_rclone_url(parts), "nas:archives");
  EXPECT_EQ(join_rclone_url(split_rclone_url("sans/remote")), "sans/remote");
  EXPECT_EQ(schedule_label(9), "Chaque semaine");
  EXPECT_TRUE(rclone_type_opens_browser("drive"));
  EXPECT_FALSE(rclone_type_opens_browser("inconnu"));
}

}  // namespace
}  // namespace calv::testing
