// The import dialog: a tool's sessions brought into the tree through FrameInput, the path
// remembered per tool, the result line, and a second import that updates instead of adding.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "support/wait.hpp"

namespace calv::testing {
namespace {

using ExtImport = DialogsFixture;

// Joins the path under the fixtures' "imports" folder and returns a string, the form in which the
// dialog keeps its paths.
std::string import_fixture(std::string_view rel) {
  return (std::filesystem::path(CALV_FIXTURES) / "imports" / rel).string();
}

// Built as a temporary around the running test for each import, so the same steps can be repeated
// within one test.
struct ImportFlow {
  ExtImport& t;
  // Presses "Importer" in the dialog and steps frames until the result line came back.
  void run() {
    t.click_topmost("Importer");
    // Frames are stepped inside the wait because the result is taken over during a frame; sleeping
    // alone would leave `job` set. A failed assertion here leaves just `run`, so callers check for
    // a result themselves.
    ASSERT_TRUE(wait_for([&] {
      t.shell->step();
      return !t.app->dialogs.ext_import.job.has_value();
    }, "the import's result"));
    t.settle();
  }
};

std::size_t count_kind(const Data& d, EntryKind kind) {
  return static_cast<std::size_t>(std::count_if(d.entries.begin(), d.entries.end(),
                                                [&](const Entry& e) { return e.kind == kind; }));
}

// The first import creates a folder with its sessions; the second, from the same path, must
// recognise them and update them in place.
TEST_F(ExtImport, PuttyFolderTwiceUpdatesInsteadOfDuplicating) {
  start_on(tree());
  app->dispatch(act::ChooseImportSource{3});
  // Paths are remembered under the tool's display name, while the dialog is chosen by number. It
  // is set before frames are stepped, so the dialog draws with it.
  app->nav.import_paths["PuTTY"] = import_fixture("putty/sessions");
  settle();
  EXPECT_EQ(count("Chemin à importer"), 1);
  EXPECT_EQ(count("Parcourir…"), 1);
  const std::size_t before = app->doc.data->entries.size();
  ImportFlow{*this}.run();
  ASSERT_TRUE(app->dialogs.ext_import.result.has_value());
  EXPECT_FALSE(app->dialogs.ext_import.result->error) << app->dialogs.ext_import.result->text;
  // The 3 SSH and 1 Telnet sessions make the 4 created entries; with the folder that is 5 more in
  // the tree, as checked next.
  EXPECT_EQ(app->dialogs.ext_import.result->text,
            "4 créée(s), 0 mise(s) à jour, 1 dossier(s) créé(s) — SSH : 3, Telnet : 1 — 2 ligne(s) ignorée(s)");
  EXPECT_EQ(app->doc.data->entries.size(), before + 5);
  // New entries go at the end with the folder ahead of its contents, so the old size is the
  // folder's index.
  const Entry& root = app->doc.data->entries[before];
  EXPECT_EQ(root.name, "PuTTY");
  EXPECT_EQ(app->nav.selected, root.id);
  EXPECT_TRUE(app->nav.expanded.contains(root.id));
  EXPECT_TRUE(logged("Import PuTTY : " + app->dialogs.ext_import.result->text));
  ASSERT_TRUE(app->window.status.has_value());
  EXPECT_EQ(app->window.status->text, "Import PuTTY : " + app->dialogs.ext_import.result->text);

  ImportFlow{*this}.run();
  ASSERT_TRUE(app->dialogs.ext_import.result.has_value());
  // The 4 sessions are now counted as updated and the folder is reused, so the tree keeps its
  // size.
  EXPECT_TRUE(app->dialogs.ext_import.result->text.starts_with("0 créée(s), 4 mise(s) à jour, 0 dossier(s) créé(s)"));
  EXPECT_EQ(app->doc.data->entries.size(), before + 5);
  EXPECT_EQ(app->dialogs.ext_import.source, 3) << "the dialog stays open";
}

TEST_F(ExtImport, ErrorsShowInTheDialogAndChangeNothing) {
  start_on(tree());
  app->dispatch(act::ChooseImportSource{1});
  app->nav.import_paths["mRemoteNG"] = import_fixture("mremoteng/confCons_v2_6_fullencryption.xml");
  settle();
  // A full copy, so the comparison after the failure also catches a changed field, not just an
  // added entry.
  const Data before = *app->doc.data;
  ImportFlow{*this}.run();
  ASSERT_TRUE(app->dialogs.ext_import.result.has_value());
  EXPECT_TRUE(app->dialogs.ext_import.result->error);
  EXPECT_TRUE(app->dialogs.ext_import.result->text.starts_with("Ce fichier mRemoteNG est entièrement chiffré"));
  EXPECT_EQ(app->doc.data->entries, before.entries);

  // Closing drops the result; reopening shows the path last used for the tool.
  click_topmost("Fermer");
  settle();
  // 255 stands for no tool chosen, which is how the dialog is closed.
  EXPECT_EQ(app->dialogs.ext_import.source, 255);
  EXPECT_FALSE(app->dialogs.ext_import.result.has_value());
  app->dispatch(act::ChooseImportSource{1});
  settle();
  EXPECT_EQ(app->import_path(ImportSource::MRemoteNG), import_fixture("mremoteng/confCons_v2_6_fullencryption.xml"));
}

TEST_F(ExtImport, TypedPathIsUsedAndRemembered) {
  start_on(tree());
  app->dispatch(act::ChooseImportSource{6});
  // Emptied so that the typed text is the whole path and isn't joined to one already in the field.
  app->nav.import_paths["Fichiers .rdp"] = "";
  settle();
  auto field = topmost("Chemin à importer");
  ASSERT_TRUE(field);
  ui->click_at(field->rect.center());
  shell->step();
  ui->type_text(import_fixture("rdp"));
  shell->step();
  // Checked before the import: the path is remembered as it is typed, not when the import
  // succeeds.
  EXPECT_EQ(app->nav.import_paths["Fichiers .rdp"], import_fixture("rdp"));
  ImportFlow{*this}.run();
  ASSERT_TRUE(app->dialogs.ext_import.result.has_value());
  EXPECT_EQ(app->dialogs.ext_import.result->text,
            "5 créée(s), 0 mise(s) à jour, 1 dossier(s) créé(s) — RDP : 5");
  // The tree has no RDP entry of its own, so all 5 come from the import.
  EXPECT_EQ(count_kind(*app->doc.data, EntryKind::Rdp), 5u);
}

TEST_F(ExtImport, LockedDataRefusesTheImport) {
  start_on(tree(), "mot de passe maître");
  app->lock_vault();
  ASSERT_FALSE(app->doc.data.has_value());
  // Called directly, without the dialog: with no data loaded, the import itself has to return the
  // error.
  auto r = app->import_sessions(ImportSource::PuTTY, import_fixture("putty/sessions"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Coffre verrouillé");
}

TEST_F(ExtImport, AnotherToolClearsTheResultTheSameToolKeepsIt) {
  start_on(tree());
  app->dispatch(act::ChooseImportSource{3});
  // A result is planted by hand, so neither an import nor a frame is needed: choosing a tool is
  // what keeps or clears it.
  app->dialogs.ext_import.result = ImportResultLine{"ancien", false};
  app->dispatch(act::ChooseImportSource{3});
  EXPECT_TRUE(app->dialogs.ext_import.result.has_value());
  app->dispatch(act::ChooseImportSource{4});
  EXPECT_FALSE(app->dialogs.ext_import.result.has_value());
}

}  // namespace
}  // namespace calv::testing
