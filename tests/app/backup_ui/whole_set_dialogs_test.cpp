// The whole-set export and import dialogs driven through the person's input path: the
// password rules, the ".calvanesse" suffix and the Ko rounding, the encrypted round trip
// added as a folder, the replacement with its automatic copy (and its refusal when no copy
// can be made), and the AI kept away from both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "app/backup_ui/transfer_fixture.hpp"
#include "backup/whole_set.hpp"
#include "store/envelope.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using WholeSet = TransferFixture;

// One file goes the whole way, so the steps depend on each other: the refusals come first, while
// the file does not yet exist, and the import then reads what the export wrote.
TEST_F(WholeSet, EncryptedExportThenAddedImportThroughTheDialogs) {
  start_on(tree());
  app->dispatch(act::OpenExportAll{});
  settle();
  ASSERT_TRUE(app->transfer.export_all);
  EXPECT_TRUE(app->transfer.export_all->path.ends_with(".calvanesse"));
  EXPECT_NE(app->transfer.export_all->path.find("calvanesse-"), std::string::npos);
  // The typed path has no extension. The dialog appends its suffix, so the file is looked for
  // under the second name.
  const fs::path typed = dir / "tout";
  const fs::path written = dir / "tout.calvanesse";
  type_into("Chemin du fichier", typed.string());

  // 7 characters, then 8 with another confirmation: refused, nothing written.
  type_into("Mot de passe du fichier", "ééééééé");
  type_into("Confirmation du mot de passe", "ééééééé");
  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  ASSERT_TRUE(app->transfer.export_all->message);
  EXPECT_EQ(*app->transfer.export_all->message, (ResultLine{"Mot de passe : 8 caractères au moins", true}));
  // Only the first field is retyped; the confirmation still holds the seven letters. The length
  // rule now passes and the comparison is what fails.
  type_into("Mot de passe du fichier", "éléphant");
  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  EXPECT_EQ(*app->transfer.export_all->message, (ResultLine{"Les deux saisies diffèrent", true}));
  // Checked after both refusals, so neither of them left a file behind.
  EXPECT_FALSE(fs::exists(written));

  // 8 accented letters (16 bytes) twice: written encrypted, 0600, the size in Ko rounded up.
  type_into("Confirmation du mot de passe", "éléphant");
  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  ASSERT_TRUE(fs::exists(written));
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::uint64_t size = fs::file_size(written);
  // Adding 1023 before the integer division rounds up: 1024 bytes give 1 Ko and 1025 give 2.
  EXPECT_EQ(*app->transfer.export_all->message,
            (ResultLine{fmt::format("Exporté : {} ({} Ko)", written.string(), (size + 1023) / 1024), false}));
  EXPECT_TRUE(logged(fmt::format("Export complet chiffré : {}", written.string())));
  EXPECT_EQ(read_file(written).find("svc"), std::string::npos) << "encrypted";
  ASSERT_TRUE(app->transfer.export_all) << "the dialog stays open after an export";
  ASSERT_TRUE(ui->click("Fermer"));
  settle();
  EXPECT_FALSE(app->transfer.export_all);

  // The import: first the file asks for its password, then an empty row is refused, then a
  // wrong password, then the right one adds the entries under a new folder.
  const std::size_t before = app->doc.data->entries.size();
  app->dispatch(act::OpenImportAll{});
  settle();
  EXPECT_EQ(count("Mot de passe du fichier"), 0) << "no password row until the file asks for one";
  type_into("Chemin du fichier", written.string());
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  EXPECT_EQ(*app->transfer.import_all->message, (ResultLine{"Ce fichier est chiffré : saisissez son mot de passe", true}));
  EXPECT_EQ(count("Mot de passe du fichier"), 1);
  // The row is now shown but still empty. The click tries the empty password and is told it is
  // wrong, instead of being asked for one a second time.
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  EXPECT_EQ(*app->transfer.import_all->message, (ResultLine{"Mot de passe incorrect", true}));
  // Differs from the right password by the case of its last letter, so the comparison must be
  // exact.
  type_into("Mot de passe du fichier", "éléphanT");
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  EXPECT_EQ(*app->transfer.import_all->message, (ResultLine{"Mot de passe incorrect", true}));
  // Reached after three failed tries in the same dialog: none of them added a part of the file.
  EXPECT_EQ(app->doc.data->entries.size(), before);
  type_into("Mot de passe du fichier", "éléphant");
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  EXPECT_FALSE(app->transfer.import_all) << "a successful import closes the dialog";
  const Entry* folder = root_folder("Importé de Calvanesse le ");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->name, "Importé de Calvanesse le " + format_local_time(clock.now_unix()));
  // The file carried the whole tree, so the entries double and the new folder adds one.
  EXPECT_EQ(app->doc.data->entries.size(), before * 2 + 1);
  // below gives direct children, not everything underneath, so the entries inside the two folders
  // are not in this 3.
  EXPECT_EQ(below(folder->id).size(), 3u) << "the set's two root folders and its root entry";
  // The message leaves folders out of its count, unlike the JSON transfer window, whose number is
  // the full size of the tree. The two-record entries file further down, a folder and one
  // connection, is likewise announced as 1.
  EXPECT_EQ(status(), "5 entrée(s) importée(s)");
  EXPECT_TRUE(logged(fmt::format("Import Calvanesse : 5 entrée(s) depuis {}", written.string())));
}

// Two states must stay apart here: the exported set, and the later one with one more entry. The
// live data and its file must end as the first, the newest automatic copy as the second.
TEST_F(WholeSet, PlainExportReplacesTheDataAfterAnAutomaticCopyKeepingTheMasterPassword) {
  start_on(tree(), "cheval agrafe pile");
  // Marks the log before the export. Finding this line after the restoration shows that the log
  // came back from the file with the rest.
  app->log("avant l'export");
  app->dispatch(act::OpenExportAll{});
  settle();
  type_into("Chemin du fichier", (dir / "clair.bak").string());
  ASSERT_TRUE(ui->click("Sans mot de passe", "choix"));
  settle();
  // Without encryption the dialog shows no password row, so the length and confirmation rules have
  // nothing to check.
  EXPECT_EQ(count("Mot de passe du fichier"), 0);
  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  const fs::path file = dir / "clair.bak";
  ASSERT_TRUE(fs::exists(file)) << "a path with another extension is kept";
  EXPECT_TRUE(logged(fmt::format("Export complet SANS mot de passe : {}", file.string())));
  ASSERT_TRUE(ui->click("Fermer"));

  // The data changes after the export; the restoration brings back the exported set.
  app->doc.data->entries.push_back(entry(50, EntryKind::Folder, "Ajouté après", std::nullopt));
  // The entry was pushed straight into the data, past the usual edit path, so the change has to be
  // flagged by hand for the save to take place.
  app->doc.dirty = true;
  settle();
  // The write of that change (and the first automatic copy it takes) ends before counting.
  settle_saves(*app, *shell);
  const std::size_t exported = tree().entries.size();
  ASSERT_EQ(app->doc.data->entries.size(), exported + 1);
  // Something must be selected for the later check to mean anything: the replacement clears the
  // selection.
  app->nav.selected = kPlain;
  // Counted after the pending save has ended; a copy taken by that save would otherwise be
  // mistaken for the one made by the restoration.
  const std::size_t copies = app->doc.store.list_backups().size();
  clock.set_unix(clock.now_unix() + 60);  // copies are named to the second

  app->dispatch(act::OpenImportAll{});
  settle();
  type_into("Chemin du fichier", file.string());
  ASSERT_TRUE(ui->click("Tout remplacer par cette sauvegarde (restauration complète)", "choix"));
  settle();
  // Choosing replacement swaps the button's label, so the one that adds entries can no longer be
  // clicked by name.
  EXPECT_EQ(count("Importer"), 0);
  ASSERT_TRUE(ui->click("Restaurer"));
  settle();
  EXPECT_FALSE(app->transfer.import_all) << "no password row: the file is plain";
  // Entry 50, added after the export, is gone: the set was replaced, not merged.
  EXPECT_EQ(app->doc.data->entries.size(), exported);
  EXPECT_FALSE(app->nav.selected);
  EXPECT_EQ(status(), "Sauvegarde restaurée (l'état précédent est dans les sauvegardes automatiques)");
  EXPECT_EQ(app->doc.store.list_backups().size(), copies + 1);
  // The log is the exported one, followed by the restoration.
  ASSERT_FALSE(app->doc.data->log.empty());
  EXPECT_EQ(app->doc.data->log.back().text, fmt::format("Sauvegarde Calvanesse restaurée : {}", file.string()));
  EXPECT_TRUE(logged("avant l'export"));
  // Written at once, under the master password kept by the store.
  StoreOpen o = Store::open(data_file());
  ASSERT_TRUE(std::holds_alternative<load_outcome::Encrypted>(o.outcome));
  auto back = o.store.unlock("cheval agrafe pile");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->entries.size(), exported);
  // The newest automatic copy holds the state just before: one more entry.
  StoreOpen copy = Store::open(app->doc.store.list_backups().front().path);
  // An automatic copy opens as a store in its own right and takes the same master password as the
  // main file.
  auto previous = copy.store.unlock("cheval agrafe pile");
  ASSERT_TRUE(previous) << previous.error();
  EXPECT_EQ(previous->entries.size(), exported + 1);
}

TEST_F(WholeSet, EntriesFileIsAddedButNeverReplacesAndDamagedFilesChangeNothing) {
  start_on(tree());
  const fs::path json = dir / "entrees.json";
  // A bare array of entries, as opposed to an envelope. Record 41 sits under 40 and has a vault
  // binding, so this one file checks both that parents are followed and that bindings are dropped.
  write_file(json, R"([{"id": 40, "kind": "Folder", "name": "Lot"}, {"id": 41, "kind": "Ssh", "name": "a", "parent": 40, "vault_id": 3}])");
  const fs::path damaged = dir / "abime.calvanesse";
  // The outer object is well formed and says it is not encrypted; the payload inside is cut short.
  // The failure therefore comes from reading the payload, not from the envelope.
  write_file(damaged, "{\"format\": 1, \"encrypted\": false, \"payload\": \"{pas du json\"}");
  const std::size_t before = app->doc.data->entries.size();
  // The raw bytes are kept, not the parsed data, so even a save that changed no entry could show
  // up in the comparison.
  const std::string file_before = read_file(data_file());

  struct Case {
    fs::path file;
    bool replace;
    std::string error_start;
  };
  // The array is refused in replacement mode, since it is not a whole set. The damaged file is
  // tried both ways and must give the same reason. Only the start of a message is compared,
  // because what follows can carry the parser's own detail.
  for (const Case& c : {Case{json, true, "Ce fichier n'est pas une sauvegarde Calvanesse"},
                        Case{damaged, false, "Données illisibles : "}, Case{damaged, true, "Données illisibles : "},
                        Case{dir / "absent", false, "Lecture impossible : No such file or directory (os error 2)"}}) {
    SCOPED_TRACE(c.file.string());
    // A new state for each case, so that no path, mode or message is carried over from the one
    // before.
    app->open_import_all(ImportAllState{});
    app->transfer.import_all->path = c.file.string();
    app->transfer.import_all->replace_all = c.replace;
    settle();
    ASSERT_TRUE(ui->click(c.replace ? "Restaurer" : "Importer"));
    settle();
    ASSERT_TRUE(app->transfer.import_all);
    ASSERT_TRUE(app->transfer.import_all->message);
    EXPECT_TRUE(app->transfer.import_all->message->error);
    EXPECT_TRUE(app->transfer.import_all->message->text.starts_with(c.error_start)) << app->transfer.import_all->message->text;
    EXPECT_EQ(app->doc.data->entries.size(), before);
    // A failed import leaves the dialog open, so it is closed by hand before the next case.
    ASSERT_TRUE(ui->click("Fermer"));
    settle();
  }
  EXPECT_EQ(read_file(data_file()), file_before);

  // Added, the entries file arrives under a new folder, its vault binding dropped.
  app->open_import_all(ImportAllState{});
  app->transfer.import_all->path = json.string();
  settle();
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  EXPECT_FALSE(app->transfer.import_all);
  // Two records are added, but the folder "Lot" is not counted.
  EXPECT_EQ(status(), "1 entrée(s) importée(s)");
  const Entry* folder = root_folder("Importé de Calvanesse le ");
  ASSERT_TRUE(folder);
  ASSERT_EQ(below(folder->id).size(), 1u);
  const Entry* lot = below(folder->id)[0];
  EXPECT_EQ(lot->name, "Lot");
  // The inner parent link follows the new ids: the connection still lies under "Lot", not beside
  // it.
  ASSERT_EQ(below(lot->id).size(), 1u);
  EXPECT_EQ(below(lot->id)[0]->vault_id, std::nullopt);
}

// The automatic copy is a condition for replacing: when it fails, both the data in memory and the
// file on disk must stay as they were.
TEST_F(WholeSet, ReplacementRefusedWhenTheCopyCannotBeTaken) {
  start_on(tree());
  const fs::path file = dir / "autre.calvanesse";
  Data other;
  other.entries.push_back(entry(1, EntryKind::Ssh, "Seule", std::nullopt));
  // A valid file without a password, so that neither its reading nor a password can be the cause
  // of the refusal.
  ASSERT_TRUE(export_whole_set(other, std::nullopt, file));
  // The automatic copies' folder cannot be made: a file holds its name.
  write_file(folder() / "sauvegardes", "pas un dossier");
  // A copy by value; a reference would compare the live data with itself.
  const Data before = *app->doc.data;
  app->open_import_all(ImportAllState{});
  app->transfer.import_all->path = file.string();
  app->transfer.import_all->replace_all = true;
  settle();
  ASSERT_TRUE(ui->click("Restaurer"));
  settle();
  ASSERT_TRUE(app->transfer.import_all) << "the dialog stays open";
  ASSERT_TRUE(app->transfer.import_all->message);
  EXPECT_TRUE(app->transfer.import_all->message->error);
  EXPECT_EQ(app->transfer.import_all->message->text,
            "Restauration refusée, la copie automatique de l'état actuel a échoué : Not a directory (os error 20)");
  EXPECT_EQ(app->doc.data->entries.size(), before.entries.size());
  // Read from disk, since a size check in memory alone would miss a file that had already been
  // overwritten.
  auto back = read_back(data_file());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries.size(), before.entries.size());
  EXPECT_NE(status(), "Sauvegarde restaurée (l'état précédent est dans les sauvegardes automatiques)");
}

// Replacing depends on having a file to copy first. Demonstration data has none, so the request is
// refused outright.
TEST_F(WholeSet, DemonstrationDataIsNeverReplaced) {
  // No configuration folder: demonstration data without a file.
  shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
    AppEnv env = env_for(folder(), clock);
    env.config_dir = [] { return std::optional<fs::path>(); };
    auto a = std::make_unique<App>(cc, AppStart{}, env);
    app = a.get();
    return a;
  });
  // The driver is made anew for the new shell, and one step runs before the app's state is read.
  ui = app_driver();
  shell->step();
  ASSERT_TRUE(app->doc.data);
  // The precondition of the whole test: data is loaded, yet the store has no path.
  ASSERT_FALSE(app->doc.store.path());
  const fs::path file = dir / "autre.calvanesse";
  Data other;
  other.entries.push_back(entry(1, EntryKind::Ssh, "Seule", std::nullopt));
  ASSERT_TRUE(export_whole_set(other, std::nullopt, file));
  const std::size_t before = app->doc.data->entries.size();
  app->open_import_all(ImportAllState{});
  app->transfer.import_all->path = file.string();
  app->transfer.import_all->replace_all = true;
  settle();
  ASSERT_TRUE(ui->click("Restaurer"));
  settle();
  ASSERT_TRUE(app->transfer.import_all);
  EXPECT_EQ(app->transfer.import_all->message->text,
            "Restauration refusée : les données de démonstration n'ont pas de fichier à copier dans les sauvegardes "
            "automatiques");
  EXPECT_EQ(app->doc.data->entries.size(), before);
}

TEST_F(WholeSet, AFetchedBackupIsRestoredFromItsBytesWithoutAFileRow) {
  start_on(tree());
  Data saved;
  saved.entries.push_back(entry(1, EntryKind::Ssh, "Sauvé", std::nullopt));
  // Sealing gives the encrypted bytes in memory, so this route needs no file at any point.
  auto sealed = seal_data(saved, std::string_view("mot de passe NAS"));
  ASSERT_TRUE(sealed);
  ImportAllState st;
  // The bytes are moved into the state; sealed must not be read after this.
  st.fetched = std::move(*sealed);
  st.source_name = "NAS du bureau";
  // The password row is there from the start. The file route shows it after a first refused try
  // instead.
  st.password_asked = true;
  st.replace_all = true;
  app->open_import_all(std::move(st));
  settle();
  EXPECT_EQ(count("Chemin du fichier"), 0) << "fetched bytes: no file row";
  EXPECT_EQ(count("Mot de passe du fichier"), 1);
  ASSERT_TRUE(ui->click("Restaurer"));
  settle();
  // As with a file, an empty row counts as a wrong password.
  EXPECT_EQ(app->transfer.import_all->message->text, "Mot de passe incorrect");
  type_into("Mot de passe du fichier", "mot de passe NAS");
  ASSERT_TRUE(ui->click("Restaurer"));
  settle();
  EXPECT_FALSE(app->transfer.import_all);
  // One entry left: the fetched set took the place of the whole tree and no folder was added.
  ASSERT_EQ(app->doc.data->entries.size(), 1u);
  EXPECT_EQ(app->doc.data->entries[0].name, "Sauvé");
  // The source's name stands in the log where the file's path would be.
  EXPECT_TRUE(logged("Sauvegarde Calvanesse restaurée : NAS du bureau"));
}

// Both dialogs are set up so that a click let through would succeed at once. What is missing
// afterwards then shows that the AI's click had no effect.
TEST_F(WholeSet, TheAiCanNeitherExportNorImportNorClose) {
  start_on(tree());
  app->dispatch(act::OpenExportAll{});
  app->transfer.export_all->path = (dir / "ia").string();
  // Without encryption no password rule could stop the export, and the suffix would make the file
  // "ia.calvanesse".
  app->transfer.export_encrypt = false;
  settle();
  ai_click("Exporter");
  ai_click("Fermer");
  EXPECT_TRUE(app->transfer.export_all);
  // No message at all, neither success nor error: the export was not even tried.
  EXPECT_FALSE(app->transfer.export_all->message);
  EXPECT_FALSE(fs::exists(dir / "ia.calvanesse"));
  // The same button answers to the person, so the AI's click did not fail because the button was
  // missing or dead.
  ASSERT_TRUE(ui->click("Fermer"));
  settle();

  const fs::path file = dir / "autre.calvanesse";
  // Plain, so that an import let through would not stop at a request for a password.
  ASSERT_TRUE(export_whole_set(tree(), std::nullopt, file));
  const std::size_t before = app->doc.data->entries.size();
  app->open_import_all(ImportAllState{});
  app->transfer.import_all->path = file.string();
  settle();
  ai_click("Importer");
  EXPECT_TRUE(app->transfer.import_all);
  EXPECT_EQ(app->doc.data->entries.size(), before);
  // The footers give the AI no second names.
  EXPECT_EQ(count("Exporter tout"), 0);
}

TEST_F(WholeSet, FileMenuOpensBothAndLockingZeroesTheTypedPasswords) {
  start_on(tree(), "cheval agrafe pile");
  ASSERT_TRUE(ui->click("Fichier"));
  settle();
  ASSERT_TRUE(ui->click("Sauvegarde", "menu"));
  settle();
  EXPECT_EQ(count("Destinations (NAS, cloud)…", "zone"), 0) << "the row opens the settings window";
  EXPECT_GE(count("Destinations (NAS, cloud)…"), 1);
  ASSERT_TRUE(ui->click("Exporter tout"));
  settle();
  ASSERT_TRUE(app->transfer.export_all);
  // Opened from the menu, the export starts with encryption on and the import below with
  // replacement off; the riskier choice has to be made by the person.
  EXPECT_TRUE(app->transfer.export_encrypt);
  ASSERT_TRUE(ui->click("Fermer"));
  settle();
  ASSERT_TRUE(ui->click("Fichier"));
  settle();
  ASSERT_TRUE(ui->click("Sauvegarde", "menu"));
  settle();
  ASSERT_TRUE(ui->click("Importer une sauvegarde Calvanesse"));
  settle();
  ASSERT_TRUE(app->transfer.import_all);
  EXPECT_FALSE(app->transfer.import_all->replace_all);
  // The import dialog is still open, so the two states exist side by side and one lock has to
  // clear both passwords.
  app->open_export_all();
  app->transfer.export_all->password.assign("un secret tapé");
  app->transfer.import_all->password.assign("un autre");
  app->lock_vault();
  ASSERT_FALSE(app->doc.data);
  // The dialogs' states outlive the lock, since they are read here after the data is gone; their
  // passwords are emptied in place.
  EXPECT_TRUE(app->transfer.export_all->password.empty());
  EXPECT_TRUE(app->transfer.import_all->password.empty());
  // A fetched backup, which may hold the data in clear, does not outlive the lock.
  ImportAllState fetched;
  fetched.fetched = SecretString("{}");
  fetched.source_name = "NAS";
  app->open_import_all(std::move(fetched));
  // Called directly, as the vault is already locked. With fetched bytes the whole import state is
  // dropped, whereas the import above kept its state and lost just the password.
  app->transfer.wipe_secrets();
  EXPECT_FALSE(app->transfer.import_all);
}

}  // namespace
}  // namespace calv::testing
