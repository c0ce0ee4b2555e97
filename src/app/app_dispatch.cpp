// The dispatcher: the one place where the panels' actions change the App's state. A
// dispatch that changes the entries or their order marks the entry indexes stale.
//
// The pane and workspace variants go to the layout handler first. The variants that work on
// entries are ignored while no data is loaded; those about sessions, the window and the
// vault run in every case. Ids that name nothing and indexes out of range do nothing.
//
// The window's own commands (the navigation panel, the theme, the ribbon, the dialogs the
// tiles and menus open) come here too, so a command is carried out in one place whichever
// control gave it, and the AI's rules apply to it: what only the person may do is refused
// to a frame the AI drives.
#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "app/app.hpp"
#include "app/dialogs/entry_editor.hpp"
#include "app/housekeeping/probe_target.hpp"
#include "launch/wake_on_lan.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

// The types listed here are dropped while doc.data is empty, so their branches in dispatch use
// `data` without a test of their own. A new action whose branch reads *data must be added to this
// list, or test the pointer itself as TestAllConnections and WakeOnLan do. CollapseAll stays out
// because it only touches nav.
template <typename T>
inline constexpr bool kNeedsData =
    std::is_same_v<T, act::SelectEntry> || std::is_same_v<T, act::OpenEntry> ||
    std::is_same_v<T, act::OpenFolderSessions> || std::is_same_v<T, act::EditEntry> ||
    std::is_same_v<T, act::NewEntry> || std::is_same_v<T, act::DeleteEntry> ||
    std::is_same_v<T, act::DuplicateEntry> || std::is_same_v<T, act::ToggleFavorite> ||
    std::is_same_v<T, act::TestConnection> || std::is_same_v<T, act::CopyUsername> ||
    std::is_same_v<T, act::CopyPassword> || std::is_same_v<T, act::ToggleFolderExpanded> ||
    std::is_same_v<T, act::TogglePasswordReveal> || std::is_same_v<T, act::MoveEntry> ||
    std::is_same_v<T, act::SortAlphabetically> || std::is_same_v<T, act::AskSortAll> ||
    std::is_same_v<T, act::SetDark> || std::is_same_v<T, act::ToggleTheme> || std::is_same_v<T, act::ExpandAll> ||
    std::is_same_v<T, act::ToggleRibbonCollapsed> || std::is_same_v<T, act::SetBars>;

// One refusal has two texts: this one goes to the log, the next one to the status line.
constexpr const char* kAiPasswordRefusalLog = "Affichage ou copie d'un mot de passe refusé à l'IA";
constexpr const char* kAiPasswordRefusal =
    "Réservé à la personne : l'IA ne peut ni afficher ni copier un mot de passe";

}  // namespace

// The visitor is compiled once per action type and if constexpr keeps the one branch that fits, so
// a `return` inside a branch leaves the lambda and thereby ends the dispatch. Branches that amount
// to another command call dispatch again, so that command's checks and side effects hold for them
// too.
void App::dispatch(const Action& action) {
  if (apply_layout_action(action)) return;
  std::visit([&](const auto& a) {
    using T = std::decay_t<decltype(a)>;
    if constexpr (kNeedsData<T>) {
      if (!doc.data) return;
    }
    // Null can reach only the branches of types outside kNeedsData; those must test it before use.
    Data* data = doc.data ? &*doc.data : nullptr;
    // The entry with `id` in the loaded data, or null.
    auto find = [&](std::uint64_t id) -> Entry* {
      // The result points into the loaded entries. Anything that adds, removes or replaces entries
      // may leave it dangling, so branches copy what they need first or look the entry up again
      // afterwards.
      return data ? doc.entries.find(*data, id) : nullptr;
    };
    // The AI may not see a password unless the settings allow it.
    auto refuse_password_to_ai = [&]() {
      // False means go on. It reads data->settings in a frame the AI drives, so it may be called
      // only from branches whose type is in kNeedsData. When it returns true the log line and the
      // status are already set, and the caller just leaves.
      if (!ai.ai_frame || data->settings.ai_allow_passwords) return false;
      log(kAiPasswordRefusalLog);
      doc.dirty = true;
      set_status_str(kAiPasswordRefusal, StatusKind::Error);
      return true;
    };

    if constexpr (std::is_same_v<T, act::SelectEntry>) {
      // The id is stored without a lookup. A password revealed for the previous entry is hidden
      // again, so that it does not carry over to the newly selected one.
      nav.selected = a.id;
      nav.password_revealed = false;
      nav.main_view = MainView::home();
    } else if constexpr (std::is_same_v<T, act::OpenEntry>) {
      const Entry* e = find(a.id);
      if (!e) return;
      if (e->kind == EntryKind::Folder) {
        // A folder has no session of its own; opening it means opening what lies beneath it, by
        // the same path as the direct command.
        dispatch(act::OpenFolderSessions{a.id});
      } else {
        open_entry(*e);
      }
    } else if constexpr (std::is_same_v<T, act::OpenFolderSessions>) {
      if (!find(a.folder)) return;
      // Both lists hold copies, not pointers into data->entries, because the entries are moved on
      // to the session and to the credentials dialog, and the stored ones must stay whole.
      std::vector<Entry> prompt, direct;
      std::size_t kept = 0;
      // The whole subtree is walked, so connections in nested folders are opened as well.
      for (std::uint64_t id : subtree_ids(*data, a.folder)) {
        const Entry* e = find(id);
        // Folders, credentials and tunnels are neither opened nor counted.
        if (!e || e->kind == EntryKind::Folder || e->kind == EntryKind::Credential || e->kind == EntryKind::Tunnel)
          continue;
        ++kept;
        (needs_credential_prompt(*e) ? prompt : direct).push_back(*e);
      }
      // Example: of five connections, two need credentials. Three open here at once; the dialog
      // below gets one of the two as its first entry and the other in the list that waits.
      for (Entry& e : direct) open_session(std::move(e), true, std::nullopt);
      if (!prompt.empty()) {
        // The first entry is moved out and its empty slot erased before `prompt` is passed on;
        // otherwise the waiting list would begin with a moved-from entry.
        Entry first = std::move(prompt.front());
        prompt.erase(prompt.begin());
        ask_credentials(std::move(first), true, std::move(prompt), true, a.folder);
      }
      set_status(fmt::format("{} session(s) ouverte(s) dans des onglets", kept), StatusKind::Info);
    } else if constexpr (std::is_same_v<T, act::EditEntry>) {
      // The lookup only checks that the id exists; the editor is given the id and the data.
      if (find(a.id)) open_entry_editor(dialogs.editor, *data, a.id);
    } else if constexpr (std::is_same_v<T, act::NewEntry>) {
      open_new_entry_editor(dialogs.editor, *data, a.parent, a.kind, nav.selected);
    } else if constexpr (std::is_same_v<T, act::DeleteEntry>) {
      // Nothing is deleted yet. The id is noted, and App::show_delete_dialog asks for
      // confirmation, then removes the subtree or drops the request if the entry has gone
      // meanwhile.
      if (find(a.id)) nav.pending_delete = a.id;
    } else if constexpr (std::is_same_v<T, act::DuplicateEntry>) {
      const Entry* src = find(a.id);
      if (!src) return;
      // Only the one Entry record is copied below. Children refer to their folder by parent id, so
      // they would stay with the original and the copy would be empty.
      if (src->kind == EntryKind::Folder) {
        set_status_str("La copie d'un dossier n'est pas prise en charge", StatusKind::Error);
        return;
      }
      // The copy is complete before push_back, which may move the vector's storage and leave `src`
      // dangling; `src` is not used after that.
      Entry copy = *src;
      // Entries are found by id, so the copy needs one of its own.
      copy.id = alloc_entry_id(*data);
      copy.name = fmt::format("{} (copie)", src->name);
      copy.created = copy.modified = now_local_timestamp(*clock);
      // The copy starts with no opening history and no source_key. The fields not reset here, such
      // as its parent, are those of the source.
      copy.last_opened.reset();
      copy.open_count = 0;
      copy.source_key.clear();
      // The id and the name are taken now because `copy` is moved from two lines further on.
      const std::uint64_t id = copy.id;
      std::string name = copy.name;
      data->entries.push_back(std::move(copy));
      doc.entries.invalidate();
      log(fmt::format("Entrée dupliquée : {}", name));
      nav.selected = id;
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::ToggleFavorite>) {
      Entry* e = find(a.id);
      if (!e) return;
      // The entry changes in place and keeps its position, so the entry indexes stay valid and
      // need no invalidate().
      e->favorite = !e->favorite;
      e->modified = now_local_timestamp(*clock);
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::TestConnection>) {
      if (const Entry* e = find(a.id)) test_connection(*e, data->settings.connect_timeout_ms);
    } else if constexpr (std::is_same_v<T, act::TestAllConnections>) {
      // This type is not in kNeedsData, hence its own test.
      if (!data) return;
      // The entries to test are copied first, so no test_connection call runs while data->entries
      // is being iterated.
      std::vector<Entry> testable;
      for (const Entry& e : data->entries)
        if (probe_kind(e.kind)) testable.push_back(e);
      for (const Entry& e : testable) test_connection(e, data->settings.connect_timeout_ms);
      set_status(fmt::format("Test de {} connexion(s) en cours…", testable.size()), StatusKind::Info);
    } else if constexpr (std::is_same_v<T, act::CopyUsername>) {
      const Entry* e = find(a.id);
      if (!e) return;
      ResolvedCredentials c = resolve_credentials(*data, *e);
      // With domain CORP and user anna the text is CORP\anna; without a domain it is just anna.
      std::string text = c.domain.empty() ? c.username : c.domain + "\\" + c.username;
      housekeeping.clipboard_out = SecretString::take(text);
      set_status_str("Nom d'utilisateur copié", StatusKind::Info);
    } else if constexpr (std::is_same_v<T, act::CopyPassword>) {
      const Entry* e = find(a.id);
      // An unknown id ends silently. The AI's refusal comes before resolve_credentials, so a
      // refused request never gets as far as the password.
      if (!e || refuse_password_to_ai()) return;
      ResolvedCredentials c = resolve_credentials(*data, *e);
      if (c.password.empty()) {
        set_status_str("Aucun mot de passe enregistré", StatusKind::Error);
        return;
      }
      // The log gets the entry's name, never the password.
      log(fmt::format("Mot de passe copié : {}", e->name));
      housekeeping.clipboard_out = std::move(c.password);
      // The delay here only chooses the message: 0 gives the plain text, 30 announces clearing
      // after 30 s. The password itself is handed to the housekeeping step through clipboard_out.
      const std::uint32_t delay = data->settings.clipboard_clear_seconds;
      if (delay == 0) {
        set_status_str("Mot de passe copié", StatusKind::Info);
      } else {
        set_status(fmt::format("Mot de passe copié (effacé dans {} s, Maj pour le garder)", delay), StatusKind::Info);
      }
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::ToggleFolderExpanded>) {
      // erase returns the number of ids removed: 1 means the folder was open and is now closed, 0
      // means it was closed and is opened by the insert.
      if (!nav.expanded.erase(a.id)) nav.expanded.insert(a.id);
    } else if constexpr (std::is_same_v<T, act::TogglePasswordReveal>) {
      // The refusal comes before the toggle, so a refused frame leaves the state as it was.
      if (refuse_password_to_ai()) return;
      nav.password_revealed = !nav.password_revealed;
      // Cleared on each toggle, so that the start time of an earlier reveal is not applied to a
      // new one.
      nav.reveal_started.reset();
    } else if constexpr (std::is_same_v<T, act::ShowTab>) {
      // A session view is accepted only while its session exists, so main_view is not pointed at
      // an unknown id here. The session is also placed in a pane and asks for the keyboard; the
      // other views need neither.
      if (a.view.kind == MainView::Kind::Session) {
        Session* s = find_session(a.view.session);
        if (!s) return;
        nav.main_view = a.view;
        show_session_in_pane(s->id);
        s->focus_wanted = true;
      } else {
        nav.main_view = a.view;
      }
    } else if constexpr (std::is_same_v<T, act::CloseTab>) {
      switch (a.view.kind) {
        case MainView::Kind::Home: break;
        case MainView::Kind::Log: nav.log_tab_shown = false; break;
        case MainView::Kind::Session:
          close_session(a.view.session);
          after_session_closed(a.view.session);
          break;
      }
      // Only closing the view on display changes what is shown: the last session in the list takes
      // its place, or home if there is none. Closing a tab in the background leaves the current
      // view alone.
      if (nav.main_view == a.view) {
        nav.main_view = sessions.sessions.empty() ? MainView::home()
                                                  : MainView::of_session(sessions.sessions.back()->id);
      }
    } else if constexpr (std::is_same_v<T, act::ReopenSession>) {
      reopen_session(a.session);
    } else if constexpr (std::is_same_v<T, act::AssignCredentials>) {
      open_assign_credentials(a.preset);
    } else if constexpr (std::is_same_v<T, act::SessionScreenshot>) {
      ai_session_screenshot(a.session, std::nullopt);
    } else if constexpr (std::is_same_v<T, act::ToggleVideo>) {
      toggle_video(a.session);
    } else if constexpr (std::is_same_v<T, act::MoveEntry>) {
      // The name is copied before the move, as the messages below need it and `moved` should not
      // be relied on afterwards.
      const Entry* moved = find(a.id);
      std::string name = moved ? moved->name : std::string();
      // Taken before the move, to be compared with the value at the new place: an entry's
      // effective sensitivity can change with the folder it lies in.
      const std::uint8_t before = effective_sensitivity(*data, a.id);
      // The parent and order of every entry are noted, not just those of the moved one, because
      // making room for it can renumber others. The notes are matched to entries by index.
      std::vector<std::pair<std::optional<std::uint64_t>, std::uint32_t>> noted;
      noted.reserve(data->entries.size());
      for (const Entry& e : data->entries) noted.emplace_back(e.parent, e.order);
      auto r = move_entry(*data, a.id, a.to, a.place);
      // The indexes are marked stale before the result is examined, so the lookups further down
      // see the tree as it is now.
      doc.entries.invalidate();
      doc.dirty = true;
      if (!r) {
        set_status(r.error(), StatusKind::Error);
        return;
      }
      // Only a drop in sensitivity is undone, and only for the AI without the setting that allows
      // it. For instance, going from 2 to 0 is rolled back, while going from 0 to 2 stands.
      if (ai.ai_frame && !data->settings.ai_allow_sensitive && effective_sensitivity(*data, a.id) < before) {
        // Putting the values back by index is right only as long as move_entry changes parents and
        // orders without reordering the vector itself. Keep that in mind when changing move_entry.
        for (std::size_t i = 0; i < noted.size() && i < data->entries.size(); ++i) {
          data->entries[i].parent = noted[i].first;
          data->entries[i].order = noted[i].second;
        }
        log(fmt::format("Déplacement refusé à l'IA (sortie d'un dossier sensible) : {}", name));
        set_status(fmt::format("« {} » est protégé : seule la personne peut le sortir de son dossier", name),
                   StatusKind::Error);
        return;
      }
      // The entry is looked up again, so the log names the folder it really ended in. That folder
      // is expanded to keep the moved entry visible in the tree.
      const Entry* now = find(a.id);
      std::optional<std::uint64_t> parent = now ? now->parent : std::nullopt;
      std::string where = "Racine";
      if (parent) {
        nav.expanded.insert(*parent);
        if (const Entry* p = find(*parent)) where = p->name;
      }
      log(fmt::format("Déplacé : {} → {}", name, where));
    } else if constexpr (std::is_same_v<T, act::SortAlphabetically>) {
      const Entry* folder = a.folder ? find(*a.folder) : nullptr;
      std::string label = folder ? fmt::format("dossier « {} »", folder->name) : std::string("toute l'arborescence");
      // An id that names nothing sorts nothing, yet says what the whole tree would.
      if (!a.folder || folder) reset_manual_order(*data, a.folder);
      doc.entries.invalidate();
      std::string text = fmt::format("Rangé par ordre alphabétique : {}", label);
      log(text);
      set_status(std::move(text), StatusKind::Info);
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::AskSortAll>) {
      // This only opens the question; the sorting itself is the SortAlphabetically action.
      dialogs.show_sort_all = true;
    } else if constexpr (std::is_same_v<T, act::CloseFinishedSessions>) {
      // The ids are collected first because CloseTab closes sessions, which must not happen while
      // sessions.sessions is being iterated.
      std::vector<std::uint64_t> ended;
      for (const auto& s : sessions.sessions)
        if (s->ended()) ended.push_back(s->id);
      for (std::uint64_t id : ended) dispatch(act::CloseTab{MainView::of_session(id)});
    } else if constexpr (std::is_same_v<T, act::LockVault>) {
      lock_vault();
    } else if constexpr (std::is_same_v<T, act::ToggleWindowFullscreen>) {
      sessions.window_fullscreen = !sessions.window_fullscreen;
      // The command can be sent only while there is a current frame to take it.
      if (frame_now) frame_now->send(vc::Fullscreen{sessions.window_fullscreen});
    } else if constexpr (std::is_same_v<T, act::SendCtrlAltDel>) {
      // Only the built-in VNC client has the key combination to send.
      if (Session* s = find_session(a.session))
        if (VncSession* v = s->vnc()) v->send_ctrl_alt_del();
    } else if constexpr (std::is_same_v<T, act::OpenTypeText>) {
      // The text typed the last time is cleared, so it cannot be sent to this session by mistake.
      dialogs.type_text.text.clear();
      dialogs.type_text.session = a.session;
      dialogs.type_text.open = true;
      dialogs.type_text.focus = true;
    } else if constexpr (std::is_same_v<T, act::ToggleDetached>) {
      // A session already in its own window goes back to its tab, so the same command works in
      // both directions.
      if (sessions.detached.count(a.session)) {
        return_to_tab(a.session);
        return;
      }
      // A terminal or VNC session always leaves its tab; an embedded program or RDP session
      // once its outside window is there to go with it.
      Session* s = find_session(a.session);
      if (!s || !s->can_leave_tab()) return;
      // Being in this set is what gives a session its window: show_detached_windows draws one for
      // each id in it.
      sessions.detached.insert(a.session);
      // Its view in the new window takes the keyboard.
      s->focus_wanted = true;
      set_status(fmt::format("{} est dans sa propre fenêtre : placez-la sur l'écran voulu (la fermer la remet "
                             "dans son onglet)",
                             s->name),
                 StatusKind::Info);
    } else if constexpr (std::is_same_v<T, act::ReturnToTab>) {
      // The test makes a repeated request harmless, for example when the session went back to its
      // tab earlier in the same frame.
      if (sessions.detached.count(a.session)) return_to_tab(a.session);
    } else if constexpr (std::is_same_v<T, act::ToggleSftpPanel>) {
      // close_sftp_panel tells whether there was a panel to close; only if there was none is one
      // opened.
      if (!close_sftp_panel(a.session)) open_sftp_panel(a.session);
    } else if constexpr (std::is_same_v<T, act::UploadToSftp>) {
      choose_sftp_upload(a.session);
    } else if constexpr (std::is_same_v<T, act::WakeOnLan>) {
      // Tested here because WakeOnLan is not in kNeedsData.
      if (!data) return;
      const Entry* e = find(a.id);
      if (!e) return;
      std::optional<MacAddress> mac = parse_mac(e->mac);
      if (!mac) {
        set_status_str("Adresse MAC manquante ou invalide (Modifier › Options avancées)", StatusKind::Error);
        return;
      }
      std::string name = e->name;
      auto sent = wake_on_lan(*mac);
      if (!sent) {
        set_status(fmt::format("Réveil impossible : {}", sent.error()), StatusKind::Error);
        return;
      }
      log(fmt::format("Réveil (Wake-on-LAN) envoyé : {}", name));
      doc.dirty = true;
      // Success means the signal was sent. Wake-on-LAN has no reply, so it does not show that the
      // machine woke up.
      set_status(fmt::format("Signal de réveil envoyé à {}", name), StatusKind::Info);
    } else if constexpr (std::is_same_v<T, act::ToggleNavPanel>) {
      nav.nav_shown = !nav.nav_shown;
    } else if constexpr (std::is_same_v<T, act::ShowNavSection>) {
      // Choosing a section also shows the panel, which may have been hidden.
      nav.nav_section = a.section;
      nav.nav_shown = true;
    } else if constexpr (std::is_same_v<T, act::FocusNavSearch>) {
      nav.focus_search = true;
      nav.nav_shown = true;
      // "Sessions ouvertes" has no search field: back to the tree.
      if (nav.nav_section == 3) nav.nav_section = 0;
    } else if constexpr (std::is_same_v<T, act::SetDark>) {
      data->settings.dark = a.dark;
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::ToggleTheme>) {
      data->settings.dark = !data->settings.dark;
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::ExpandAll>) {
      // Clearing first also drops ids of folders that no longer exist.
      nav.expanded.clear();
      for (const Entry& e : data->entries)
        if (e.kind == EntryKind::Folder) nav.expanded.insert(e.id);
    } else if constexpr (std::is_same_v<T, act::CollapseAll>) {
      nav.expanded.clear();
    } else if constexpr (std::is_same_v<T, act::ToggleRibbonCollapsed>) {
      data->settings.ribbon_collapsed = !data->settings.ribbon_collapsed;
      doc.dirty = true;
      ribbon.ribbon_peek = false;
    } else if constexpr (std::is_same_v<T, act::SetBars>) {
      // All five settings are overwritten together, so whoever builds the action must fill in the
      // current value for those that are not to change.
      Settings& st = data->settings;
      st.show_tabs = a.show_tabs;
      st.show_status_bar = a.show_status_bar;
      st.pane_headers = a.pane_headers;
      st.ribbon_collapsed = a.ribbon_collapsed;
      st.session_bar = a.session_bar;
      doc.dirty = true;
    } else if constexpr (std::is_same_v<T, act::OpenPalette>) {
      open_command_palette();
    } else if constexpr (std::is_same_v<T, act::ShowLog>) {
      nav.log_tab_shown = true;
      // Goes through ShowTab, so that showing the log follows the same path as choosing its tab.
      dispatch(act::ShowTab{MainView::log()});
    } else if constexpr (std::is_same_v<T, act::OpenGenerator>) {
      dialogs.show_generator = true;
    } else if constexpr (std::is_same_v<T, act::OpenMasterPassword>) {
      dialogs.master.open = true;
    } else if constexpr (std::is_same_v<T, act::OpenShortcuts>) {
      dialogs.show_shortcuts = true;
    } else if constexpr (std::is_same_v<T, act::OpenAbout>) {
      dialogs.show_about = true;
    } else if constexpr (std::is_same_v<T, act::OpenRecordings>) {
      open_records_dialog();
    } else if constexpr (std::is_same_v<T, act::OpenAiHelp>) {
      dialogs.show_ai_help = true;
    } else if constexpr (std::is_same_v<T, act::OpenSettings>) {
      settings_window.open = true;
      // Without a category, or with one out of range, the window still opens, on the category it
      // had before.
      if (a.category && *a.category < kSettingsCategoryCount)
        settings_window.category = static_cast<SettingsCategory>(*a.category);
    } else if constexpr (std::is_same_v<T, act::ChooseImportSource>) {
      // Another tool's dialog starts without the last tool's result.
      if (dialogs.ext_import.source != a.source) dialogs.ext_import.result.reset();
      dialogs.ext_import.source = a.source;
    } else if constexpr (std::is_same_v<T, act::QuickConnect>) {
      quick_connect();
    } else if constexpr (std::is_same_v<T, act::StopAiControl>) {
      // The AI cannot switch its own control off: only the person's click counts.
      if (ai.ai_frame) return;
      set_ai_control(false);
    } else if constexpr (std::is_same_v<T, act::OpenDownloads>) {
      open_downloads_folder();
    } else if constexpr (std::is_same_v<T, act::OpenExportAll>) {
      open_export_all();
    } else if constexpr (std::is_same_v<T, act::OpenImportAll>) {
      // A fresh state, so nothing from an earlier import is carried into the dialog.
      open_import_all(ImportAllState{});
    } else if constexpr (std::is_same_v<T, act::OpenTransfer>) {
      open_transfer(a.import_mode);
    } else if constexpr (std::is_same_v<T, act::Quit>) {
      // Even when closing the window would only hide or minimise it.
      window.quitting = true;
      // The close comes back as a close request. handle_close_request lets it through because
      // `quitting` is set; without that it would cancel it whenever close_minimizes is on.
      if (frame_now) frame_now->send(vc::Close{});
    } else if constexpr (std::is_same_v<T, act::ToggleFullscreen>) {
      // The session is meant if one is in full screen or its tab is shown; otherwise the whole
      // window is. Testing session_fullscreen first lets the command leave that mode even when
      // main_view is no longer a session.
      if (!sessions.session_fullscreen && nav.main_view.kind != MainView::Kind::Session) {
        dispatch(act::ToggleWindowFullscreen{});
      } else {
        dispatch(act::ToggleSessionFullscreen{std::nullopt});
      }
    } else {
      // The pane and workspace variants: the layout handler took them above.
      (void)a;
    }
  }, action);
}

}  // namespace calv
