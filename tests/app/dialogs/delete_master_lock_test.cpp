// Deleting with its confirmation, the master-password dialog, and the lock screen.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "model/data_json.hpp"
#include "store/envelope.hpp"
#include "store/crypto.hpp"
#include "app/dialogs/master_password.hpp"
#include "app/document/lock_screen.hpp"

namespace calv::testing {
namespace {

using Delete = DialogsFixture;
using Master = DialogsFixture;
using LockScreen = DialogsFixture;

// A folder "Parc" holding two sub-folders of three entries each (8 below it), the first entry
// being a credential that an entry outside uses.
Data parc() {
  Data d = DialogsFixture::tree();
  using F = DialogsFixture;
  d.entries.push_back(F::entry(100, EntryKind::Folder, "Parc", std::nullopt));
  d.entries.push_back(F::entry(101, EntryKind::Folder, "Salle A", 100));
  d.entries.push_back(F::entry(102, EntryKind::Folder, "Salle B", 100));
  d.entries.push_back(F::entry(103, EntryKind::Credential, "Compte parc", 101));
  for (std::uint64_t i = 104; i < 109; ++i)
    d.entries.push_back(F::entry(i, EntryKind::Command, "poste " + std::to_string(i), i < 106 ? 101 : 102));
  for (Entry& e : d.entries)
    if (e.id == F::kSsh) e.credential_id = 103;
  d.next_id = 109;
  return d;
}

TEST_F(Delete, FolderOfEightLogsNineAndClearsCredentialReferences) {
  start_on(parc());
  app->nav.selected = 105;
  app->dispatch(act::DeleteEntry{100});
  settle();
  ASSERT_EQ(app->nav.pending_delete, std::optional<std::uint64_t>(100));
  EXPECT_EQ(count("Confirmer la suppression", "bouton"), 1);
  click_topmost("Supprimer");
  EXPECT_FALSE(app->nav.pending_delete);
  EXPECT_TRUE(logged("Supprimé : Parc (9 élément(s))"));
  for (std::uint64_t id = 100; id < 109; ++id) EXPECT_FALSE(find(id)) << id;
  EXPECT_EQ(find(kSsh)->credential_id, std::nullopt);
  EXPECT_FALSE(app->nav.selected);
  settle_saves(*app, *shell);
  auto back = read_back(data_file());  // the housekeeping step saved it
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries.size(), app->doc.data->entries.size());
}

TEST_F(Delete, CancelEscapeBackdropAndAiRefusal) {
  start_on(parc());
  for (int how = 0; how < 3; ++how) {
    app->dispatch(act::DeleteEntry{kPlain});
    settle();
    if (how == 0) {
      ASSERT_TRUE(ui->click("Annuler"));
    }
    if (how == 1) ui->press_key(Key::Escape);
    if (how == 2) ui->click_at(Vec2{6, 6});
    settle();
    EXPECT_FALSE(app->nav.pending_delete);
    EXPECT_TRUE(find(kPlain));
  }
  // The AI deleting "Production", which holds a sensitive entry: nothing goes.
  const std::size_t n = app->doc.data->entries.size();
  app->dispatch(act::DeleteEntry{kFolder});
  settle();
  ai_click("Supprimer");
  EXPECT_EQ(app->doc.data->entries.size(), n);
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, "Contient des entrées sensibles : seule la personne peut les supprimer");
  EXPECT_FALSE(app->nav.pending_delete);
  // A plain entry the AI may delete.
  app->dispatch(act::DeleteEntry{104});
  settle();
  ai_click("Supprimer");
  EXPECT_FALSE(find(104));
}

TEST(MasterChecks, MessageOrder) {
  EXPECT_EQ(check_master_password("onze-carac.", "onze-carac."),
            std::optional<std::string>("Au moins 12 caractères (une phrase de passe de plusieurs mots est idéale)"));
  EXPECT_EQ(check_master_password("onze-carac.", "autre"),
            std::optional<std::string>("Au moins 12 caractères (une phrase de passe de plusieurs mots est idéale)"));
  EXPECT_EQ(check_master_password("douze-carac.", "douze-carac!"), std::optional<std::string>("Les deux saisies diffèrent"));
  EXPECT_EQ(check_master_password("éééééééééééé", "éééééééééééé"), std::nullopt) << "12 characters, 24 bytes";
  EXPECT_TRUE(check_master_password("ééééééééééé", "ééééééééééé")) << "11 characters, 22 bytes";
}

// Opens the data file in a separate process with `password`: the child exits 0 when it reads it.
int open_in_child(const std::filesystem::path& file, const std::string& password) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    StoreOpen o = Store::open(file);
    auto data = o.store.unlock(password);
    ::_exit(data && !data->entries.empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Master, SetChangeAndRemoveRewriteTheFileAtOnce) {
  start_on(tree());
  app->dialogs.master.open = true;
  settle();
  EXPECT_EQ(count("Retirer la protection"), 0);
  ASSERT_TRUE(ui->click("Nouveau mot de passe"));
  ui->type_text("court");
  settle();
  ASSERT_TRUE(ui->click("Appliquer"));
  EXPECT_EQ(app->dialogs.master.message, "Au moins 12 caractères (une phrase de passe de plusieurs mots est idéale)");
  app->dialogs.master.password.assign("éléphant été");
  app->dialogs.master.confirm.assign("éléphant étè");
  settle();
  ASSERT_TRUE(ui->click("Appliquer"));
  EXPECT_EQ(app->dialogs.master.message, "Les deux saisies diffèrent");
  app->dialogs.master.confirm.assign("éléphant été");
  // The AI's click is refused and logged.
  ai_click("Appliquer");
  EXPECT_TRUE(app->dialogs.master.open);
  EXPECT_FALSE(app->doc.store.encrypted());
  EXPECT_TRUE(logged("Changement du mot de passe maître refusé à l'IA"));
  EXPECT_EQ(app->window.status->text, "Le mot de passe maître ne peut être changé que par vous");
  ASSERT_TRUE(ui->click("Appliquer"));
  EXPECT_FALSE(app->dialogs.master.open);
  EXPECT_TRUE(app->dialogs.master.password.empty());
  EXPECT_TRUE(app->doc.store.encrypted());
  EXPECT_EQ(app->window.status->text, "Coffre chiffré");
  EXPECT_TRUE(logged("Mot de passe maître défini"));
  EXPECT_FALSE(app->doc.dirty) << "written at once";
  EXPECT_EQ(read_file(data_file()).find("Serveur web"), std::string::npos) << "no clear text left";
  EXPECT_EQ(open_in_child(data_file(), "éléphant été"), 0);
  EXPECT_NE(open_in_child(data_file(), "autre chose!!"), 0);
  // Remove the protection.
  app->dialogs.master.open = true;
  settle();
  ASSERT_TRUE(ui->click("Retirer la protection"));
  EXPECT_FALSE(app->doc.store.encrypted());
  EXPECT_EQ(app->window.status->text, "Protection retirée");
  EXPECT_TRUE(read_back(data_file()));
}

// The first field has the keyboard when the dialog opens, each time, and Tab leads to the
// confirmation: the password is typed without reaching for the pointer.
TEST_F(Master, TheFirstFieldHasTheKeyboardOnOpening) {
  start_on(tree());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app->dialogs.master.open = true;
    settle();
    ui->type_text("éléphant été");
    settle();
    next_field();
    ui->type_text("éléphant été");
    settle();
    EXPECT_EQ(app->dialogs.master.password.view(), "éléphant été");
    EXPECT_EQ(app->dialogs.master.confirm.view(), "éléphant été");
    ui->press_key(Key::Escape);
    settle();
    ASSERT_FALSE(app->dialogs.master.open);
  }
}

// An open dialog left alone stops asking for frames once its fade-in is over: the window
// does not redraw at the display's rate while nothing changes.
TEST_F(Master, AnIdleDialogStopsAskingForFrames) {
  start_on(DialogsFixture::tree());
  app->dialogs.master.open = true;
  settle();
  int steps = 0;
  while (shell->frame_due() && steps < 200) {
    shell->step();
    ++steps;
  }
  EXPECT_FALSE(shell->frame_due()) << "still asking after " << steps << " frames";
  EXPECT_LT(steps, 200);
}

// A burst of frames (the pointer moved across the dialog or the lock screen, a fade-in) is
// not echoed for ever: had each of those frames asked for the periodic check's frame a few
// seconds later, and each of those again, an idle window would keep drawing as many frames
// as the burst held, every period (a dialog's backdrop and shadow cost a software renderer
// tens of milliseconds each). A burst leaves no more frames asked for than one frame does.
TEST_F(Master, ABurstOfFramesIsNotEchoedWhileIdle) {
  struct Case {
    const char* name;
    bool locked;
  };
  for (const Case c : {Case{"master dialog", false}, Case{"lock screen", true}}) {
    SCOPED_TRACE(c.name);
    shell.reset();
    if (c.locked) {
      write_encrypted(tree(), "cheval agrafe pile");
      start();
    } else {
      start_on(tree());
      app->dialogs.master.open = true;
    }
    settle();
    ASSERT_EQ(app->doc.data.has_value(), !c.locked);
    shell->step({ev::PointerMoved{Vec2{500.0f, 400}}});
    const std::size_t after_one = shell->waker().pending_requests();
    EXPECT_GE(after_one, 1u) << "the periodic check runs";
    for (int i = 1; i < 40; ++i) shell->step({ev::PointerMoved{Vec2{500.0f + 5 * i, 400}}});
    EXPECT_LE(shell->waker().pending_requests(), after_one);
  }
}

// A file written elsewhere may ask for a costly key derivation (the format allows 4 GiB and 64
// passes): it runs on a worker thread, the lock screen says so and keeps drawing, and the
// data arrives once it is done. A second Enter meanwhile starts nothing more.
TEST_F(LockScreen, CostlyDerivationRunsBesideTheWindow) {
  const std::string master = "cheval agrafe pile";
  const Data data = tree();
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(data));
  }
  // The envelope sealed by hand under heavier parameters than the program writes.
  const Kdf heavy{262144, 3, 1};
  const std::string salt = random_bytes(kSaltSize);
  const std::string nonce = random_bytes(kNonceSize);
  auto key = derive_key(master, as_bytes(salt), heavy);
  ASSERT_TRUE(key);
  auto sealed = aead_seal(*key, as_bytes(nonce), serialize_data(data).view());
  ASSERT_TRUE(sealed);
  FileV1 f;
  f.format = 2;
  f.encrypted = true;
  f.salt = base64_encode(salt);
  f.nonce = base64_encode(nonce);
  f.payload = SecretString(base64_encode(*sealed));
  f.kdf = heavy;
  write_file(data_file(), std::string(serialize_envelope(f).view()));

  start();
  ui = app_driver();
  settle();
  ASSERT_FALSE(app->doc.data);
  ASSERT_TRUE(ui->click("Mot de passe maître"));
  ui->type_text(master);
  shell->step();
  ui->press_key(Key::Enter);
  // The frame that took the Enter has ended; the derivation goes on beside it.
  EXPECT_FALSE(app->doc.data);
  ASSERT_TRUE(app->doc.unlock_running);
  for (char c : app->doc.lock_password.raw_buffer_for_tests()) ASSERT_EQ(c, 0);
  shell->step();
  EXPECT_GE(count(kUnlockingText), 1);
  EXPECT_EQ(count("Déverrouiller"), 0);
  ui->press_key(Key::Enter);  // nothing more starts
  ASSERT_TRUE(wait_until([&] {
    shell->step();
    return app->doc.data.has_value();
  }));
  EXPECT_FALSE(app->doc.unlock_error) << *app->doc.unlock_error;
  EXPECT_EQ(app->doc.unlock_attempts, 0u);
  EXPECT_EQ(app->doc.store.kdf(), Kdf{});  // the next save writes the program's own parameters
}

TEST_F(LockScreen, WrongThenRightPasswordAndTheFieldIsZeroed) {
  const std::string master = "cheval agrafe pile";
  write_encrypted(tree(), master);
  start();
  ui = app_driver();
  settle();
  ASSERT_FALSE(app->doc.data);
  EXPECT_GE(count("Déverrouiller"), 1);
  // Enter with an empty field is an attempt.
  ui->press_key(Key::Enter);
  settle();
  ASSERT_TRUE(app->doc.unlock_error);
  EXPECT_TRUE(app->doc.unlock_error->ends_with(" (tentative 1)")) << *app->doc.unlock_error;
  ASSERT_TRUE(ui->click("Mot de passe maître"));
  ui->type_text("mauvais mot de passe");
  settle();
  ASSERT_TRUE(ui->click("Déverrouiller"));
  settle();
  ASSERT_TRUE(app->doc.unlock_error);
  EXPECT_TRUE(app->doc.unlock_error->ends_with(" (tentative 2)")) << *app->doc.unlock_error;
  EXPECT_FALSE(app->doc.data);
  for (char c : app->doc.lock_password.raw_buffer_for_tests()) ASSERT_EQ(c, 0);
  ASSERT_TRUE(ui->click("Mot de passe maître"));
  ui->type_text(master);
  settle();
  ui->press_key(Key::Enter);
  settle();
  ASSERT_TRUE(app->doc.data);
  for (char c : app->doc.lock_password.raw_buffer_for_tests()) ASSERT_EQ(c, 0);
  EXPECT_FALSE(app->doc.unlock_error);
  EXPECT_EQ(app->doc.unlock_attempts, 0u);
  EXPECT_TRUE(logged("Coffre déverrouillé"));
  // Locking from the window and unlocking again.
  app->dispatch(act::LockVault{});
  settle();
  ASSERT_FALSE(app->doc.data);
  ASSERT_TRUE(ui->click("Mot de passe maître"));
  ui->type_text(master);
  settle();
  ASSERT_TRUE(ui->click("Déverrouiller"));
  settle();
  EXPECT_TRUE(app->doc.data);
}

// The field has the keyboard when the lock screen comes and again after a failed attempt:
// a person who mistyped retypes at once, without a click, and no keystroke is lost.
TEST_F(LockScreen, TheFieldKeepsTheKeyboardAcrossAttempts) {
  const std::string master = "cheval agrafe pile";
  write_encrypted(tree(), master);
  start();
  ui = app_driver();
  settle();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "at start" : "after a lock");
    ui->type_text("mauvais mot de passe");
    settle();
    ui->press_key(Key::Enter);
    settle();
    ASSERT_TRUE(app->doc.unlock_error);
    EXPECT_TRUE(app->doc.unlock_error->ends_with(" (tentative 1)")) << *app->doc.unlock_error;
    ui->type_text(master);
    settle();
    ui->press_key(Key::Enter);
    settle();
    ASSERT_TRUE(app->doc.data) << app->doc.unlock_error.value_or("");
    app->dispatch(act::LockVault{});
    settle();
    ASSERT_FALSE(app->doc.data);
  }
}

// The right password typed in the very frames after a refused one (the error just drawn,
// the field taking the keyboard back) reaches the field whole.
TEST_F(LockScreen, ARetryTypedRightAfterTheRefusalLosesNoKey) {
  const std::string master = "cheval agrafe pile";
  write_encrypted(tree(), master);
  start();
  ui = app_driver();
  settle();
  const std::vector<InputEvent> enter{ev::KeyEvent{Key::Enter, true, false, {}},
                                      ev::KeyEvent{Key::Enter, false, false, {}}};
  for (int gap = 0; gap < 4; ++gap) {
    SCOPED_TRACE(gap);
    ui->type_text("mauvais");
    settle();
    shell->step(enter);
    // The refusal comes from the derivation's thread, in some later frame.
    ASSERT_TRUE(wait_until([&] {
      if (app->doc.unlock_error && !app->doc.unlock_running) return true;
      shell->step();
      return false;
    }));
    for (int i = 0; i < gap; ++i) shell->step();
    ASSERT_FALSE(app->doc.data);
    shell->step({ev::Text{master}});
    settle();
    shell->step(enter);
    settle();
    ASSERT_TRUE(app->doc.data) << app->doc.unlock_error.value_or("");
    app->dispatch(act::LockVault{});
    settle();
  }
}

TEST(LockScreenNote, HiddenSessions) {
  EXPECT_EQ(hidden_sessions_note({}), "");
  EXPECT_EQ(hidden_sessions_note({"a", "b"}), "2 session(s) toujours ouverte(s), masquée(s) jusqu'au déverrouillage : a, b");
  EXPECT_EQ(hidden_sessions_note({"a", "b", "c", "d", "e"}),
            "5 session(s) toujours ouverte(s), masquée(s) jusqu'au déverrouillage : a, b, c, d…");
}

}  // namespace
}  // namespace calv::testing
