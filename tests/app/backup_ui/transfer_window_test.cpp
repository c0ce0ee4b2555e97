// The JSON transfer window of the entries, driven through the person's input path: export
// with and without passwords, the import round trip under "Importé le …" with vault bindings
// dropped, parse errors with their place, the result line across modes, the chooser, and the
// AI's export without secrets unless the settings allow it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "app/backup_ui/transfer_fixture.hpp"
#include "support/wait.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

namespace fs = std::filesystem;
using Transfer = TransferFixture;

// Puts two recognisable secrets and vault binding 1 on kCred. Searching an exported file for
// either literal then tells whether secrets were written, and the binding gives the import
// something to drop.
Data with_secrets() {
  Data d = DialogsFixture::tree();
  for (Entry& e : d.entries) {
    if (e.id == DialogsFixture::kCred) {
      e.password.assign("mdp-du-compte");
      e.key_passphrase.assign("phrase-de-cle");
      e.vault_id = 1;
    }
  }
  return d;
}

TEST_F(Transfer, ExportWithAndWithoutPasswordsThenImportRoundTrip) {
  start_on(with_secrets());
  const fs::path file = dir / "export-connexions.json";
  ASSERT_TRUE(ui->click("Fichier"));
  settle();
  ASSERT_TRUE(ui->click("Transfert entre postes", "menu"));
  settle();
  ASSERT_TRUE(ui->click("Exporter (JSON)…"));
  settle();
  ASSERT_TRUE(app->transfer.show_transfer);
  EXPECT_FALSE(app->transfer.transfer_import);
  type_into("Chemin du fichier", file.string());
  EXPECT_EQ(count("Inclure les mots de passe"), 1);

  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  ASSERT_TRUE(app->transfer.transfer_result);
  // Taken before the import, folders included; the later sizes are worked out from this number.
  const std::size_t n = app->doc.data->entries.size();
  EXPECT_EQ(*app->transfer.transfer_result, (ResultLine{fmt::format("{} entrée(s) exportée(s)", n), false}));
  EXPECT_TRUE(logged(fmt::format("Export de {} entrée(s)", n)));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits: read and write
  // for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = read_file(file);
  EXPECT_EQ(text.find("mdp-du-compte"), std::string::npos);
  EXPECT_EQ(text.find("phrase-de-cle"), std::string::npos);

  // The switch on: the warning shows and the secrets are written in clear.
  ASSERT_TRUE(ui->click("Inclure les mots de passe"));
  settle();
  ASSERT_TRUE(app->transfer.transfer_include_passwords);
  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  // The second export overwrote the same path, so the text must be read again; the earlier string
  // still holds the version without passwords.
  text = read_file(file);
  EXPECT_NE(text.find("mdp-du-compte"), std::string::npos);
  EXPECT_NE(text.find("phrase-de-cle"), std::string::npos);
  EXPECT_EQ(app->doc.data->entries.size(), n) << "the tree is not changed";

  // Import mode through the menu: the result line of the export goes.
  ASSERT_TRUE(ui->click("Fermer"));
  settle();
  EXPECT_FALSE(app->transfer.show_transfer);
  ASSERT_TRUE(ui->click("Fichier"));
  settle();
  ASSERT_TRUE(ui->click("Transfert entre postes", "menu"));
  settle();
  ASSERT_TRUE(ui->click("Importer un export (JSON)…"));
  settle();
  ASSERT_TRUE(app->transfer.transfer_import);
  EXPECT_FALSE(app->transfer.transfer_result);
  EXPECT_EQ(app->nav.transfer_path, file.string()) << "the path is kept across modes";
  // The kept path now names the second export, the one with passwords. The copies checked below
  // can hold the password for that reason alone.
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  EXPECT_EQ(*app->transfer.transfer_result, (ResultLine{fmt::format("{} entrée(s) importée(s)", n), false}));
  EXPECT_TRUE(app->transfer.show_transfer) << "the window stays open";
  const Entry* folder = root_folder("Importé le ");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->name, "Importé le " + format_local_time(clock.now_unix()));
  EXPECT_TRUE(app->nav.expanded.contains(folder->id));
  // The n originals, their n copies and the one new folder: with n = 7 that would be 15.
  EXPECT_EQ(app->doc.data->entries.size(), 2 * n + 1);
  EXPECT_TRUE(logged(fmt::format("Import de {} entrée(s)", n)));
  // The copies: new ids, the secrets as written, the vault binding dropped; the originals
  // untouched.
  std::size_t copies = 0;
  for (const Entry& e : app->doc.data->entries) {
    // An original and its copy share this name, so the id is what separates them: the original
    // kept kCred, the copy was numbered anew.
    if (e.name != "Compte de service") continue;
    if (e.id == kCred) {
      EXPECT_EQ(e.vault_id, std::optional<std::uint64_t>(1));
      continue;
    }
    ++copies;
    // The new folder takes its id before its contents do, so a copy's id lies above it.
    EXPECT_GT(e.id, folder->id);
    EXPECT_EQ(e.password.view(), "mdp-du-compte");
    EXPECT_EQ(e.vault_id, std::nullopt);
  }
  EXPECT_EQ(copies, 1u);
  // Importing again makes a second folder.
  clock.set_unix(clock.now_unix() + 120);
  ASSERT_TRUE(ui->click("Importer"));
  settle();
  // The file still holds n entries, not the grown tree, so the second import adds n + 1: 2n + 1
  // becomes 3n + 2.
  EXPECT_EQ(app->doc.data->entries.size(), 3 * n + 2);
}

TEST_F(Transfer, ReadAndParseFailuresChangeNothing) {
  start_on(tree());
  // The flag picks the mode: true opens the window for import, false for export.
  app->dispatch(act::OpenTransfer{true});
  settle();
  const std::size_t n = app->doc.data->entries.size();
  struct Case {
    std::string file_text;  // empty: no file
    std::string result;
  };
  const Case cases[] = {
      {"", "Échec : No such file or directory (os error 2)"},
      {"{\n  \"id\": 3\n}", "a JSON object instead of an array"},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "entrees.json";
    // Clears what an earlier case may have left, so that the case with empty text really meets a
    // missing file. Removing an absent file is not an error here.
    fs::remove(file);
    if (!c.file_text.empty()) write_file(file, c.file_text);
    type_into("Chemin du fichier", file.string());
    ASSERT_TRUE(ui->click("Importer"));
    settle();
    ASSERT_TRUE(app->transfer.transfer_result);
    EXPECT_TRUE(app->transfer.transfer_result->error);
    EXPECT_TRUE(app->transfer.transfer_result->text.starts_with("Échec : ")) << app->transfer.transfer_result->text;
    if (c.file_text.empty()) {
      EXPECT_EQ(app->transfer.transfer_result->text, c.result);
    } else {
      EXPECT_NE(app->transfer.transfer_result->text.find(" at line 1 column "), std::string::npos)
          << app->transfer.transfer_result->text;
    }
    EXPECT_EQ(app->doc.data->entries.size(), n);
  }
  // The export to a folder that does not exist.
  app->dispatch(act::OpenTransfer{false});
  settle();
  EXPECT_FALSE(app->transfer.transfer_result) << "another mode: the line goes";
  // Nothing creates the folder "absent", so the write fails with the same system error as reading
  // a missing file.
  type_into("Chemin du fichier", (dir / "absent" / "x.json").string());
  ASSERT_TRUE(ui->click("Exporter"));
  settle();
  EXPECT_EQ(*app->transfer.transfer_result, (ResultLine{"Échec : No such file or directory (os error 2)", true}));
  app->dispatch(act::OpenTransfer{false});
  settle();
  EXPECT_TRUE(app->transfer.transfer_result) << "the same mode again keeps it";
}

TEST_F(Transfer, TheChoosersPathFillsTheField) {
  start_on(tree());
  // Stands in for the real file chooser. It checks that export mode asks for a path to save to,
  // then answers at once with a path under the test's folder.
  app->transfer.chooser = [this](const PickerRequest& rq) {
    EXPECT_EQ(rq.selection, PickerSelection::SaveAs);
    return PickResult{(dir / "choisi.json").string(), false};
  };
  app->dispatch(act::OpenTransfer{false});
  settle();
  ASSERT_TRUE(ui->click("Parcourir…"));
  // The click does not hand back the chosen path, so the shell is stepped on each try until the
  // answer has reached the field's state.
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return app->nav.transfer_path == (dir / "choisi.json").string();
  }));
  EXPECT_TRUE(app->transfer.show_transfer);
}

TEST_F(Transfer, TheAiExportsNoSecretUnlessTheSettingsAllowIt) {
  Data d = with_secrets();
  start_on(d);
  const fs::path file = dir / "ia.json";
  // Path and switch are set straight in the state, before the window opens. With the switch
  // already on, a file without passwords shows that the AI's limit comes from the settings and not
  // from the switch.
  app->nav.transfer_path = file.string();
  app->transfer.transfer_include_passwords = true;
  app->dispatch(act::OpenTransfer{false});
  settle();
  ai_click("Exporter");
  // The AI's export is not refused: the file is written, just without the secrets.
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(read_file(file).find("mdp-du-compte"), std::string::npos);
  EXPECT_TRUE(logged("Export JSON par l'IA : mots de passe non inclus (non autorisé dans les paramètres)"));
  // The same click on the same file now gives another result, and this setting is the one thing
  // changed in between.
  app->doc.data->settings.ai_allow_passwords = true;
  settle();  // the card has grown around the result line
  ai_click("Exporter");
  EXPECT_NE(read_file(file).find("mdp-du-compte"), std::string::npos);
}

}  // namespace
}  // namespace calv::testing
