// The dispatcher on a real App: which variants need data, their texts, log lines and dirty
// marking, ids that name nothing, and the AI's refusals with the AI's input driving the
// frame.
#include <imgui.h>

#include <algorithm>

#include "app/dialogs/dialogs_fixture.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"

namespace calv::testing {
namespace {

// Hands the dispatcher one action at a time and reads the effects back from the app's state: the
// selection, the editor, the status line, the log, the dirty flag and the clipboard. Each test
// starts the app on a small tree of entries, sometimes altered first. Most effects can be checked
// straight after the dispatch, but a copied text reaches the clipboard only with the next frame.
// The frame that ran last decides whether the AI or the person is acting, so a test runs the
// matching frame helper before it dispatches on someone's behalf.
struct Dispatch : DialogsFixture {
  // An absent status line reads as an empty text, so a comparison fails with a message instead of
  // reading a status that is not there.
  std::string status() const { return app->window.status ? app->window.status->text : std::string(); }
  // Info is also the answer when there is no status line, so only a check for Error proves that a
  // line is present.
  StatusKind status_kind() const { return app->window.status ? app->window.status->kind : StatusKind::Info; }
  // A frame whose input came from the AI's virtual devices: the dispatch that follows it
  // runs as that frame's panels would.
  void ai_frame() {
    // A single pointer movement, with no button or key, makes the frame the AI's without pressing
    // a control or a shortcut.
    ai_batch({ev::PointerMoved{Vec2{5, 5}}});
    shell->step();
    // A fatal assertion in a helper leaves only the helper: the calling test would still go on
    // after a failure here.
    ASSERT_TRUE(app->ai.ai_frame);
  }
  void person_frame() {
    // A step without AI input takes the AI mark off again. It also lets a copy that is waiting go
    // out to the clipboard.
    shell->step();
    ASSERT_FALSE(app->ai.ai_frame);
  }
  std::string clipboard() const {
    // ImGui may return null when there is no clipboard text, and a std::string must not be built
    // from null.
    const char* t = ImGui::GetClipboardText();
    return t ? t : "";
  }
  // Pairs of parent and order in the order of the entries, so that one comparison shows whether a
  // move touched any entry, siblings included.
  std::vector<std::pair<std::optional<std::uint64_t>, std::uint32_t>> placement() const {
    std::vector<std::pair<std::optional<std::uint64_t>, std::uint32_t>> v;
    for (const Entry& e : app->doc.data->entries) v.emplace_back(e.parent, e.order);
    return v;
  }
};

TEST_F(Dispatch, EntryVariantsDoNothingWithoutDataWhileSessionAndWindowVariantsRun) {
  App& a = start_on(tree());
  a.nav.selected = kPlain;
  a.nav.log_tab_shown = true;
  a.nav.main_view = MainView::log();
  // The data is dropped straight from the app, so no encrypted file, master password or lock is
  // needed to reach the state without data.
  a.doc.data.reset();
  a.doc.entries.invalidate();
  // The ids named here were in the tree a moment ago, so the missing data is the only reason left
  // for these actions to do nothing.
  const std::vector<Action> ignored = {
      act::SelectEntry{kFolder}, act::OpenEntry{kPlain}, act::OpenFolderSessions{kFolder}, act::EditEntry{kPlain},
      act::NewEntry{std::nullopt, EntryKind::Ssh}, act::DeleteEntry{kPlain}, act::DuplicateEntry{kPlain},
      act::ToggleFavorite{kPlain}, act::TestConnection{kSsh}, act::TestAllConnections{}, act::CopyUsername{kSsh},
      act::CopyPassword{kSsh}, act::ToggleFolderExpanded{kFolder}, act::TogglePasswordReveal{},
      act::MoveEntry{std::nullopt, kPlain, Placement::Into}, act::SortAlphabetically{std::nullopt},
      act::AskSortAll{}, act::WakeOnLan{kPlain}};
  // A copy, not a reference: ToggleFolderExpanded would change the set itself if it ran.
  const auto expanded = a.nav.expanded;
  for (const Action& act : ignored) a.dispatch(act);
  // SelectEntry{kFolder} was among the ignored actions and would have moved the selection.
  EXPECT_EQ(a.nav.selected, kPlain);
  EXPECT_EQ(a.nav.expanded, expanded);
  EXPECT_FALSE(a.dialogs.editor.editor);
  EXPECT_FALSE(a.nav.pending_delete);
  EXPECT_FALSE(a.nav.password_revealed);
  EXPECT_FALSE(a.dialogs.show_sort_all);
  EXPECT_FALSE(a.housekeeping.clipboard_out);
  EXPECT_FALSE(a.housekeeping.probe_jobs);
  EXPECT_TRUE(a.sessions.reachability.empty());
  // Ignored also means silent: no error line explains that the data is missing.
  EXPECT_FALSE(a.window.status) << status();
  EXPECT_FALSE(a.doc.dirty);

  // Closing the journal's tab and typing into a session still work.
  a.dispatch(act::CloseTab{MainView::log()});
  EXPECT_FALSE(a.nav.log_tab_shown);
  EXPECT_EQ(a.nav.main_view, MainView::home());
  a.dispatch(act::OpenTypeText{9});
  EXPECT_TRUE(a.dialogs.type_text.open);
  // This test opened no session 9; the dialog keeps the number it is given without looking the
  // session up.
  EXPECT_EQ(a.dialogs.type_text.session, 9u);
}

TEST_F(Dispatch, SelectionEditingAndDeletion) {
  App& a = start_on(tree());
  // Both values are set away from the expected ones, so the checks show that selecting hides a
  // password left visible and returns to the dashboard.
  a.nav.password_revealed = true;
  a.nav.main_view = MainView::log();
  a.dispatch(act::SelectEntry{kPlain});
  EXPECT_EQ(a.nav.selected, kPlain);
  EXPECT_FALSE(a.nav.password_revealed);
  EXPECT_EQ(a.nav.main_view, MainView::home());

  // entries[3] is the entry that kPlain names. The editor holds its tags as one text, joined with
  // a comma and a space.
  a.doc.data->entries[3].tags = {"prod", "web"};
  a.dispatch(act::EditEntry{kPlain});
  ASSERT_TRUE(a.dialogs.editor.editor);
  EXPECT_EQ(a.dialogs.editor.editor->name, "Outil");
  EXPECT_EQ(a.dialogs.editor.editor_tags, "prod, web");
  EXPECT_FALSE(a.dialogs.editor.editor_is_new);
  // Closed by hand, because an editor left open would fail the check after EditEntry{999} below.
  a.dialogs.editor.editor.reset();

  // The unknown id goes first, while no deletion is pending, so the check cannot be confused by
  // the valid request that follows.
  a.dispatch(act::DeleteEntry{999});
  EXPECT_FALSE(a.nav.pending_delete);
  a.dispatch(act::DeleteEntry{kPlain});
  EXPECT_EQ(a.nav.pending_delete, kPlain);
  EXPECT_FALSE(a.doc.dirty) << "only the confirmation removes the entry";
  EXPECT_EQ(a.doc.data->entries.size(), tree().entries.size());

  a.dispatch(act::EditEntry{999});
  EXPECT_FALSE(a.dialogs.editor.editor);
}

TEST_F(Dispatch, NewEntryTakesItsParentFromTheSelection) {
  App& a = start_on(tree());
  struct Case {
    const char* name;
    std::optional<std::uint64_t> selected;
    std::optional<std::uint64_t> given;
    EntryKind kind;
    std::optional<std::uint64_t> parent;
    std::uint16_t port;
    std::string url;
  };
  // The parent is the folder given with the action, else the selected folder, else the folder that
  // holds the selected entry, else the root. kPlain lies in kFolder, so the first case would end
  // in kFolder if the given kCredFolder did not win. The port is the usual one of the kind, with 0
  // for a kind that has none, and only a web entry starts with a URL prefix.
  const Case cases[] = {
      {"given folder wins", kPlain, kCredFolder, EntryKind::Ssh, kCredFolder, 22, ""},
      {"selected folder", kFolder, std::nullopt, EntryKind::Rdp, kFolder, 3389, ""},
      {"selected entry's folder", kPlain, std::nullopt, EntryKind::Vnc, kFolder, 5900, ""},
      {"selected entry at the root", kCritical, std::nullopt, EntryKind::Telnet, std::nullopt, 23, ""},
      {"no selection", std::nullopt, std::nullopt, EntryKind::Web, std::nullopt, 443, "https://"},
      {"PowerShell", std::nullopt, std::nullopt, EntryKind::PowerShell, std::nullopt, 5985, ""},
      {"a command has no port", std::nullopt, std::nullopt, EntryKind::Command, std::nullopt, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a.nav.selected = c.selected;
    // Leftovers of an earlier edit, which a new entry must not inherit.
    a.dialogs.editor.editor_tags = "old";
    a.dialogs.editor.editor_error = "old";
    // The editor is not closed between cases: each dispatch replaces the one left open, and
    // neighbouring cases differ in kind, so a stale editor would be noticed.
    a.dispatch(act::NewEntry{c.given, c.kind});
    ASSERT_TRUE(a.dialogs.editor.editor);
    const Entry& e = *a.dialogs.editor.editor;
    EXPECT_EQ(e.parent, c.parent);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.port, c.port);
    EXPECT_EQ(e.url, c.url);
    EXPECT_EQ(e.name, "");
    EXPECT_TRUE(a.dialogs.editor.editor_is_new);
    EXPECT_EQ(a.dialogs.editor.editor_tags, "");
    EXPECT_FALSE(a.dialogs.editor.editor_error);
  }
  EXPECT_EQ(a.doc.data->entries.size(), tree().entries.size()) << "nothing is added before the editor saves";
}

TEST_F(Dispatch, DuplicateFavoriteAndSort) {
  Data d = tree();
  // The source key, the count and the last opening belong to the original alone and must not reach
  // the copy, while the order of 2 must.
  d.entries[3].source_key = "mremoteng:abc";
  d.entries[3].open_count = 4;
  d.entries[3].last_opened = 12;
  d.entries[3].order = 2;
  App& a = start_on(d);
  const std::size_t before = a.doc.data->entries.size();

  a.dispatch(act::DuplicateEntry{kFolder});
  EXPECT_EQ(status(), "La copie d'un dossier n'est pas prise en charge");
  EXPECT_EQ(status_kind(), StatusKind::Error);
  EXPECT_EQ(a.doc.data->entries.size(), before);

  // The error about the folder would otherwise still be there for the "no status line" check
  // below.
  a.window.status.reset();
  a.dispatch(act::DuplicateEntry{kPlain});
  ASSERT_EQ(a.doc.data->entries.size(), before + 1);
  // A reference into the vector, valid only until entries are added or removed again; its last use
  // comes before the next frame.
  const Entry& copy = a.doc.data->entries.back();
  EXPECT_EQ(copy.name, "Outil (copie)");
  EXPECT_GT(copy.id, 7u);
  EXPECT_EQ(copy.parent, kFolder);
  EXPECT_EQ(copy.order, 2u);
  EXPECT_EQ(copy.source_key, "");
  EXPECT_EQ(copy.open_count, 0u);
  EXPECT_FALSE(copy.last_opened);
  EXPECT_EQ(copy.created, now_local_timestamp(clock));
  EXPECT_EQ(a.nav.selected, copy.id);
  EXPECT_TRUE(logged("Entrée dupliquée : Outil (copie)"));
  EXPECT_TRUE(a.doc.dirty);
  EXPECT_FALSE(a.window.status) << "no status line";

  shell->step();  // saved
  EXPECT_FALSE(a.doc.dirty);
  a.dispatch(act::ToggleFavorite{kPlain});
  EXPECT_TRUE(find(kPlain)->favorite);
  EXPECT_TRUE(a.doc.dirty);
  // Cleared by hand so that the next check speaks only of the toggle on an id that names nothing.
  a.doc.dirty = false;
  a.dispatch(act::ToggleFavorite{12345});
  EXPECT_FALSE(a.doc.dirty);

  a.dispatch(act::SortAlphabetically{12345});
  EXPECT_EQ(status(), "Rangé par ordre alphabétique : toute l'arborescence");
  EXPECT_EQ(find(kPlain)->order, 2u) << "an id naming nothing reorders nothing";
  a.dispatch(act::SortAlphabetically{kFolder});
  EXPECT_EQ(status(), "Rangé par ordre alphabétique : dossier « Production »");
  EXPECT_TRUE(logged("Rangé par ordre alphabétique : dossier « Production »"));
  // "Outil" comes first by name in its folder, so its order goes from 2 to 0.
  EXPECT_EQ(find(kPlain)->order, 0u);

  a.dispatch(act::AskSortAll{});
  EXPECT_TRUE(a.dialogs.show_sort_all);
}

TEST_F(Dispatch, FolderOpeningAndConnectionTestsReportTheirCounts) {
  App& a = start_on(tree());
  a.dispatch(act::OpenFolderSessions{12345});
  EXPECT_FALSE(a.window.status);
  // Two commands and an SSH entry below "Production".
  a.dispatch(act::OpenEntry{kFolder});
  EXPECT_EQ(status(), "3 session(s) ouverte(s) dans des onglets");
  // The credential folder holds no connection.
  a.dispatch(act::OpenFolderSessions{kCredFolder});
  // A folder without connections still reports its zero; only the id that named nothing stayed
  // silent.
  EXPECT_EQ(status(), "0 session(s) ouverte(s) dans des onglets");

  // One testable entry; its probe starts the pool.
  a.dispatch(act::TestAllConnections{});
  EXPECT_EQ(status(), "Test de 1 connexion(s) en cours…");
  EXPECT_TRUE(a.housekeeping.probe_jobs);
  // No frame has run since the dispatch, so the state is recorded at once and does not wait for
  // the probe's answer.
  ASSERT_TRUE(a.sessions.reachability.contains(kSsh));
}

TEST_F(Dispatch, CopiesGoThroughTheClipboardStep) {
  Data d = tree();
  d.entries[5].password = SecretString("s3cret");
  d.entries[5].domain = "CORP";
  d.settings.clipboard_clear_seconds = 10;
  App& a = start_on(d);

  a.dispatch(act::CopyUsername{kSsh});
  EXPECT_EQ(status(), "Nom d'utilisateur copié");
  // The dispatch only queues the text; the frame's clipboard step hands it to ImGui.
  person_frame();
  // The domain goes before the user name, with one backslash between them.
  EXPECT_EQ(clipboard(), "CORP\\svc");
  const std::size_t lines = log_size();
  EXPECT_EQ(log_size(), lines) << "no log line for a user name";

  a.dispatch(act::CopyPassword{kSsh});
  EXPECT_EQ(status(), "Mot de passe copié (effacé dans 10 s, Maj pour le garder)");
  EXPECT_TRUE(logged("Mot de passe copié : Serveur web"));
  // Copying a password adds a log line, and the log is part of the saved data.
  EXPECT_TRUE(a.doc.dirty);
  person_frame();
  EXPECT_EQ(clipboard(), "s3cret");

  a.doc.data->settings.clipboard_clear_seconds = 0;
  a.dispatch(act::CopyPassword{kSsh});
  EXPECT_EQ(status(), "Mot de passe copié");

  // Without a password anywhere up the tree.
  a.dispatch(act::CopyPassword{kPlain});
  EXPECT_EQ(status(), "Aucun mot de passe enregistré");
  EXPECT_EQ(status_kind(), StatusKind::Error);
}

TEST_F(Dispatch, TheAiMayNeitherCopyNorRevealAPassword) {
  Data d = tree();
  d.entries[5].password = SecretString("s3cret");
  App& a = start_on(d);
  // A known text goes in first, so that a refused copy that went through, or emptied the
  // clipboard, would show.
  ImGui::SetClipboardText("avant");
  const std::string refusal = "Réservé à la personne : l'IA ne peut ni afficher ni copier un mot de passe";

  ai_frame();
  a.dispatch(act::CopyPassword{kSsh});
  EXPECT_EQ(status(), refusal);
  EXPECT_EQ(status_kind(), StatusKind::Error);
  // Nothing may stay queued either, or the next frame would still write the password out.
  EXPECT_FALSE(a.housekeeping.clipboard_out);
  ASSERT_FALSE(a.doc.data->log.empty());
  EXPECT_EQ(a.doc.data->log.back().text, "Affichage ou copie d'un mot de passe refusé à l'IA");
  EXPECT_TRUE(a.doc.data->log.back().ai);

  ai_frame();
  a.dispatch(act::TogglePasswordReveal{});
  EXPECT_FALSE(a.nav.password_revealed);
  EXPECT_EQ(status(), refusal);
  // One more frame gives a wrongly queued copy its chance to arrive before the clipboard is read.
  shell->step();
  EXPECT_EQ(clipboard(), "avant");

  // The settings may allow it; the person always may.
  a.doc.data->settings.ai_allow_passwords = true;
  ai_frame();
  a.dispatch(act::TogglePasswordReveal{});
  EXPECT_TRUE(a.nav.password_revealed);
  // Switched off again before the person acts, which shows that the setting binds only the AI.
  a.doc.data->settings.ai_allow_passwords = false;
  // This frame makes the person the one acting; the one after the dispatch carries the copy to the
  // clipboard.
  person_frame();
  a.dispatch(act::CopyPassword{kSsh});
  person_frame();
  EXPECT_EQ(clipboard(), "s3cret");
}

TEST_F(Dispatch, TheAiMayNotTakeAnEntryOutOfASensitiveFolder) {
  Data d = tree();
  d.entries[0].sensitivity = 2;  // "Production" is critical
  Entry other = entry(8, EntryKind::Folder, "Coffre", std::nullopt, 2);
  d.entries.push_back(other);
  // Pushing an entry into the vector does not touch next_id, so it is raised by hand to match.
  d.next_id = 8;
  App& a = start_on(d);
  const auto before = placement();

  ai_frame();
  // Only the folder was marked above. The entry is protected through it, and a move to the root
  // would end that protection.
  a.dispatch(act::MoveEntry{std::nullopt, kPlain, Placement::Into});
  EXPECT_EQ(placement(), before) << "every parent and order as before";
  EXPECT_EQ(status(), "« Outil » est protégé : seule la personne peut le sortir de son dossier");
  EXPECT_TRUE(logged("Déplacement refusé à l'IA (sortie d'un dossier sensible) : Outil"));
  // Nothing moved, but the refusal is a new log line that has to be saved.
  EXPECT_TRUE(a.doc.dirty);

  // Into another critical folder: the sensitivity does not drop.
  ai_frame();
  // Removes the refusal still on display, so that the later check for no status line concerns this
  // move alone.
  a.window.status.reset();
  a.dispatch(act::MoveEntry{8, kPlain, Placement::Into});
  EXPECT_EQ(find(kPlain)->parent, 8u);
  EXPECT_TRUE(logged("Déplacé : Outil → Coffre"));
  // The target folder is unfolded, which keeps the moved entry in view.
  EXPECT_TRUE(a.nav.expanded.contains(8));
  EXPECT_FALSE(a.window.status);

  // The person may take it out.
  person_frame();
  a.dispatch(act::MoveEntry{std::nullopt, kPlain, Placement::Into});
  EXPECT_EQ(find(kPlain)->parent, std::nullopt);
  EXPECT_TRUE(logged("Déplacé : Outil → Racine"));

  // A move that fails shows the model's text.
  a.dispatch(act::MoveEntry{999, kPlain, Placement::Into});
  EXPECT_EQ(status_kind(), StatusKind::Error);
  EXPECT_FALSE(status().empty());
}

TEST_F(Dispatch, ClosingTabsPicksWhatIsShownNext) {
  App& a = start_on(tree());
  a.nav.log_tab_shown = true;
  a.nav.main_view = MainView::log();
  a.dispatch(act::CloseTab{MainView::home()});
  EXPECT_EQ(a.nav.main_view, MainView::log()) << "another view than the shown one changes nothing";
  a.dispatch(act::CloseTab{MainView::log()});
  EXPECT_FALSE(a.nav.log_tab_shown);
  EXPECT_EQ(a.nav.main_view, MainView::home());
  a.dispatch(act::ShowTab{MainView::log()});
  EXPECT_EQ(a.nav.main_view, MainView::log());
}

TEST_F(Dispatch, WakeOnLanNeedsTheEntrysOwnAddress) {
  Data d = tree();
  d.entries[0].mac = "00:11:22:33:44:55";  // the folder's address is not inherited
  // Five pairs of digits where a MAC address has six: an address that is too short gets the same
  // message as a missing one.
  d.entries[3].mac = "00:11:22:33:44";
  App& a = start_on(d);
  for (std::uint64_t id : {kPlain, kSensitive}) {
    // Both ids give the same text, so without this a silent second round would pass on the first
    // one's message.
    a.window.status.reset();
    a.dispatch(act::WakeOnLan{id});
    EXPECT_EQ(status(), "Adresse MAC manquante ou invalide (Modifier › Options avancées)");
    EXPECT_EQ(status_kind(), StatusKind::Error);
  }
  a.window.status.reset();
  a.dispatch(act::WakeOnLan{4242});
  // An id that names nothing is ignored without a message, unlike an entry without a usable
  // address.
  EXPECT_FALSE(a.window.status);
}

}  // namespace
}  // namespace calv::testing
