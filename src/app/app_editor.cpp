// The dialogs that create, change and delete entries and protect the data file: the entry
// editor and its saving, the delete confirmation, the password generator and the master
// password dialog. Each is drawn while its state says so and its result is applied in the
// same frame.
#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/dialogs/delete_confirm.hpp"
#include "app/dialogs/entry_editor.hpp"
#include "model/helpers.hpp"
#include "theme/theme.hpp"
#include "model/tree_ops.hpp"
#include "ui/widgets.hpp"

namespace calv {

void App::show_entry_editor() {
  EntryEditorState& st = dialogs.editor;
  if (!st.editor || !doc.data) return;

  // A key file chosen in an earlier frame replaces the key path.
  if (st.key_pick) {
    PickPoll poll = poll_file_pick(*st.key_pick, *clock);
    if (poll.state != PickPoll::State::Pending) st.key_pick.reset();
    if (poll.state == PickPoll::State::Chosen) st.editor->key_file = poll.path;
    if (poll.state == PickPoll::State::Failed) set_status(poll.message, StatusKind::Error);
  }

  const EditorContext ctx =
      build_editor_context(*doc.data, st, ai.ai_frame, ImGui::GetIO().DisplaySize.y / std::max(zoom_factor(), 0.01f));
  const EditorAnswer a = show_entry_editor_dialog(st, ctx, drawn.ui_elements);
  const EditorRequests& rq = a.requests;

  if (rq.choose_key_file && !st.key_pick) {
    const std::string field = st.editor->key_file;
    std::weak_ptr<Waker> w = waker;
    st.key_pick = start_file_picker(PickerKind{picker_kind::SshKey}, [w] {
      if (auto k = w.lock()) k->request_repaint();
    }, field, picker_folders(xdg_user_dir), *clock);
  }
  if (rq.generate) {
    if (st.editor) st.editor->password = generate_password(dialogs.generator.options);
    st.editor_show_secrets = ctx.reveal_allowed;
  }
  if (rq.save) {
    save_editor_entry();
  } else if (a.closed || rq.cancel) {
    st.wipe_secrets();
    clear_text_edit_state();
  }
}

void App::save_editor_entry() {
  EntryEditorState& st = dialogs.editor;
  Entry e = std::move(*st.editor);
  st.editor.reset();
  if (!doc.data) return;
  if (auto refusal = check_entry_for_save(e, *doc.data, st.editor_is_new, ai.ai_frame)) {
    st.editor_error = std::move(refusal);
    st.editor = std::move(e);
    return;
  }
  e.name = std::string(trim_white(e.name));
  e.host = std::string(trim_white(e.host));
  e.tags = split_tags(st.editor_tags);
  e.modified = now_local_timestamp(*clock);
  if (st.editor_is_new) {
    e.id = alloc_entry_id(*doc.data);
    e.created = now_local_timestamp(*clock);
    log(fmt::format("Entrée créée : {}", e.name));
    if (e.parent) nav.expanded.insert(*e.parent);
    nav.selected = e.id;
    doc.data->entries.push_back(std::move(e));
  } else {
    for (Entry& stored : doc.data->entries) {
      if (stored.id != e.id) continue;
      log(fmt::format("Entrée modifiée : {}", e.name));
      stored.password.wipe();
      stored.key_passphrase.wipe();
      stored = std::move(e);
      break;
    }
  }
  doc.entries.invalidate();
  doc.dirty = true;
  st.editor_error.reset();
  st.editor_show_secrets = false;
  nav.main_view = MainView::home();
  clear_text_edit_state();
}

void App::show_delete_dialog() {
  if (!nav.pending_delete || !doc.data) return;
  const std::uint64_t id = *nav.pending_delete;
  const Entry* e = doc.entries.find(*doc.data, id);
  if (!e) {
    nav.pending_delete.reset();
    return;
  }
  const std::string name = e->name;
  const DeleteAnswer a = calv::show_delete_dialog(name, subtree_ids(*doc.data, id).size(), drawn.ui_elements);
  if (a.decision == Decision::Undecided && !a.closed) return;
  nav.pending_delete.reset();
  if (a.decision != Decision::Yes) return;
  DeleteOutcome out = delete_subtree(*doc.data, id, ai.ai_frame);
  if (out.refused) {
    set_status("Contient des entrées sensibles : seule la personne peut les supprimer", StatusKind::Warning);
    return;
  }
  if (out.removed == 0) return;
  doc.entries.invalidate();
  log(fmt::format("Supprimé : {} ({} élément(s))", name, out.removed));
  if (nav.selected && std::find(out.ids.begin(), out.ids.end(), *nav.selected) != out.ids.end()) nav.selected.reset();
  doc.dirty = true;
}

void App::show_generator_dialog() {
  if (!dialogs.show_generator) return;
  GeneratorAnswer a = show_password_generator_dialog(dialogs.generator, drawn.ui_elements);
  if (a.copy) {
    // The housekeeping step puts it on the clipboard and clears it after the set delay.
    housekeeping.clipboard_out = std::move(*a.copy);
    set_status("Mot de passe généré copié", StatusKind::Info);
  }
  if (a.closed) {
    dialogs.show_generator = false;
    clear_text_edit_state();
  }
}

void App::show_master_dialog() {
  MasterPasswordDialog& m = dialogs.master;
  if (!m.open) return;
  const bool demo = !doc.store.path();
  MasterAnswer a = show_master_password_dialog(m, doc.store.encrypted(), demo, drawn.ui_elements);
  bool done = a.closed;
  if (a.set || a.remove) {
    if (ai.ai_frame) {
      if (doc.data) {
        log("Changement du mot de passe maître refusé à l'IA");
        doc.dirty = true;
      }
      set_status("Le mot de passe maître ne peut être changé que par vous", StatusKind::Warning);
    } else if (!master_password_change_allowed()) {
      // Nothing is applied while the data is locked or absent.
      done = true;
    } else {
      const bool setting = a.set.has_value();
      std::optional<std::string_view> pw;
      if (setting) pw = a.set->view();
      // The key changes only once no write that uses it is in flight.
      settle_background_save();
      auto changed = doc.store.set_master_password(pw);
      if (!changed) {
        m.message = changed.error();
      } else {
        log(setting ? "Mot de passe maître défini" : "Protection du coffre retirée");
        doc.dirty = true;
        // The data file is written at once; the success shows only once it really was.
        if (save_with_status(setting ? "Coffre chiffré" : "Protection retirée")) {
          done = true;
        } else if (window.status) {
          m.message = window.status->text;
        }
      }
    }
    if (a.set) a.set->wipe();
  }
  if (done) {
    m.wipe_secrets();
    clear_text_edit_state();
  }
}

void App::show_info_dialogs() {
  if (dialogs.show_shortcuts && show_shortcuts_dialog()) dialogs.show_shortcuts = false;
  if (dialogs.show_about && show_about_dialog()) dialogs.show_about = false;
  if (dialogs.show_ai_help) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const std::string command = mcp_register_command(n > 0 ? std::string_view(exe, static_cast<std::size_t>(n)) : "");
    const AiHelpAnswer a = show_ai_help_dialog(ai.ai_enabled, command);
    // Switching off goes through the dispatcher, which refuses it to the AI like the ribbon's
    // cross; switching on can only be the person's (no AI drives a window without control).
    if (a.set_ai_control) {
      if (*a.set_ai_control) {
        set_ai_control(true);
      } else {
        std::vector<Action> off{act::StopAiControl{}};
        dispatch_all(off);
      }
    }
    if (a.closed) dialogs.show_ai_help = false;
  }
  if (!dialogs.pending_ai_clients.empty()) {
    const AiHelloAnswer a = show_ai_hello_dialog(dialogs.pending_ai_clients.front().label, drawn.ui_elements);
    // Only the person answers.
    if (ai.ai_frame || (a.decision == Decision::Undecided && !a.closed)) return;
    const bool allowed = a.decision == Decision::Yes;
    PendingAiClient first = std::move(dialogs.pending_ai_clients.front());
    dialogs.pending_ai_clients.pop_front();
    if (doc.data) {
      log(fmt::format("Pilotage IA {} : {}", allowed ? "autorisé" : "refusé", first.label));
      doc.dirty = true;
    }
    if (first.reply) first.reply(allowed);
    // An accepted program is not asked again until AI control is switched off; a program
    // that could not be identified has no key to remember and is asked every time.
    if (allowed && !first.identity.empty()) {
      ai.ai_accepted_keys.insert(first.identity);
      std::erase_if(dialogs.pending_ai_clients, [&](PendingAiClient& c) {
        if (c.identity != first.identity) return false;
        if (c.reply) c.reply(true);
        return true;
      });
    }
  }
}

}  // namespace calv
