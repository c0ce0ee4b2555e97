// The dialogs a person answers while a connection waits, and what the App does with their
// answers in the same frame: the access gate, the sort confirmation and the RustDesk login
// notice (only while data is loaded), the credential prompt and the ssh prompts; and the
// routing of askpass requests to the sessions' stored secrets or to the ssh prompt queue.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/dialogs/ask_prompt.hpp"
#include "app/dialogs/sort_all.hpp"
#include "askpass/askpass_server.hpp"
#include "launch/rustdesk_launch.hpp"
#include "model/credential_entry.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

Entry* entry_by_id(Data& data, std::uint64_t id) {
  for (Entry& e : data.entries)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

// ---- askpass routing ----

void App::route_askpass_requests() {
  std::vector<AskpassRequest> requests = askpass_take_requests();
  if (requests.empty()) return;
  const std::size_t before = dialogs.ask_prompts.size();
  // The holder of a request's secrets: the file-transfer panel of the session for the ids
  // that carry the panel bit, else the terminal session with its id.
  auto holder = [this](std::uint64_t sid) -> AskpassSecrets* {
    if (sid & kAskpassSftpBit) {
      auto it = sftp.sftp_panels.find(sid & ~kAskpassSftpBit);
      return it == sftp.sftp_panels.end() || it->second.ended ? nullptr : &it->second.askpass;
    }
    Session* s = find_session(sid);
    if (!s || s->ended()) return nullptr;
    TermSession* t = s->term();
    return t ? &t->askpass : nullptr;
  };
  askpass_answer_all(std::move(requests), holder, dialogs.ask_prompts);
  // A passphrase typed for a protected data file is kept by default: it is stored encrypted.
  const bool protect = doc.store.encrypted();
  for (std::size_t i = before; i < dialogs.ask_prompts.size(); ++i) {
    AskPrompt& p = dialogs.ask_prompts[i];
    p.remember = protect && p.kind.kind == PromptKind::Kind::Passphrase;
    p.focus = true;
  }
}

// ---- access gate, sort confirmation, RustDesk notice ----

void App::show_gate_dialogs() {
  if (!doc.data) return;

  if (!dialogs.gate.gate_queue.empty()) {
    AccessGateState& g = dialogs.gate;
    const GateRequest& rq = g.gate_queue.front();
    const bool master_needed = rq.sensitivity >= 2 && doc.store.encrypted();
    const GateAnswer a = show_access_gate(g, master_needed, drawn.ui_elements);
    // Only the person answers: in a frame driven by the AI nothing happens, not even closing.
    if (!ai.ai_frame) {
      if (a.closed || a.cancel) {
        finish_access_gate(false);
      } else if (a.open) {
        const std::string reason = gate_reason_text(g);
        if (!gate_reason_long_enough(g)) {
          g.gate_error = "Indiquez un motif (4 caractères au moins).";
        } else if (master_needed && !doc.store.verify_master_password(g.gate_password.view())) {
          g.gate_password.wipe();
          clear_text_edit_state();
          g.gate_error = "Mot de passe maître incorrect.";
          log(fmt::format("Accès critique : mot de passe maître incorrect ({})", rq.entry.name));
          doc.dirty = true;
        } else {
          log(fmt::format("Accès {} : {} — motif : {}{}", gate_level_word(rq.sensitivity), rq.entry.name, reason,
                          rq.by_ai ? " (demandé par l'IA)" : ""));
          doc.dirty = true;
          g.granted_once.insert(rq.entry.id);
          g.gate_reasons[rq.entry.id] = reason;
          finish_access_gate(true);
        }
      }
    }
    if (!doc.data) return;
  }

  if (dialogs.show_sort_all) {
    const SortAllAnswer a = show_sort_all_dialog(drawn.ui_elements);
    if (a.closed || a.decision != Decision::Undecided) dialogs.show_sort_all = false;
    if (a.decision == Decision::Yes) dispatch(act::SortAlphabetically{std::nullopt});
    if (!doc.data) return;
  }

  if (dialogs.rustdesk_login) {
    const RustdeskLoginAnswer a = show_rustdesk_login_dialog(*dialogs.rustdesk_login, drawn.ui_elements);
    if (a.choice == std::optional<std::size_t>(0)) {
      const std::string path = doc.data ? doc.data->settings.rustdesk_path : std::string();
      if (auto error = launch_rustdesk_plain(path)) set_status(*error, StatusKind::Error);
    } else if (a.choice == std::optional<std::size_t>(1)) {
      const std::uint64_t session = dialogs.rustdesk_login->session;
      dialogs.rustdesk_login.reset();
      if (find_session(session)) dispatch(act::ReopenSession{session});
    } else if (a.closed || a.choice == std::optional<std::size_t>(2)) {
      dialogs.rustdesk_login.reset();
    }
  }
}

void App::finish_access_gate(bool granted) {
  AccessGateState& g = dialogs.gate;
  g.gate_password.wipe();
  g.gate_reason.clear();
  g.gate_error.reset();
  g.gate_focus = true;
  clear_text_edit_state();
  if (g.gate_queue.empty()) return;
  GateRequest rq = std::move(g.gate_queue.front());
  g.gate_queue.pop_front();
  if (granted) open_session(std::move(rq.entry), rq.stored, std::move(rq.override));
}

// ---- credential prompt, ssh prompts ----

void App::show_prompt_dialogs() {
  show_cred_prompt_dialog();
  show_ask_prompt_dialog();
}

void App::show_cred_prompt_dialog() {
  if (!dialogs.cred_prompt) return;
  CredPrompt& prompt = *dialogs.cred_prompt;
  // The folder offered for remembering: the chosen one, else the entry's parent.
  std::optional<CredFolderOffer> folder;
  std::optional<std::uint64_t> folder_id =
      prompt.memorise == MemoriseChoice::Folder ? std::optional(prompt.folder) : prompt.entry.parent;
  if (folder_id && doc.data) {
    if (const Entry* f = doc.entries.find(*doc.data, *folder_id)) folder = CredFolderOffer{f->id, f->name};
  }
  const CredPromptAnswer a = show_cred_prompt(prompt, folder, drawn.ui_elements);

  if (a.connect && cred_prompt_can_connect(prompt)) {
    CredPrompt taken = std::move(*dialogs.cred_prompt);
    dialogs.cred_prompt.reset();
    clear_text_edit_state();
    if (!doc.data) {
      taken.wipe_secrets();
      return;
    }
    ResolvedCredentials typed{std::string(trim_white(taken.username)), taken.password,
                              std::string(trim_white(taken.domain))};
    taken.password.wipe();
    Data& data = *doc.data;
    bool remembered = true;
    switch (taken.memorise) {
      case MemoriseChoice::Default:
        data.settings.default_credential_id = create_credential_entry(
            data, "Identifiants par défaut", typed.username, typed.domain, typed.password, ai.ai_frame, *clock);
        break;
      case MemoriseChoice::ThisSession:
        if (Entry* e = entry_by_id(data, taken.entry.id)) {
          e->username = typed.username;
          e->domain = typed.domain;
          e->password = typed.password;
          e->credential_id.reset();
          e->modified = now_local_timestamp(*clock);
        }
        break;
      case MemoriseChoice::Folder: {
        Entry* f = entry_by_id(data, taken.folder);
        const std::string name = fmt::format("Identifiants – {}", f ? f->name : std::string());
        const std::uint64_t cred =
            create_credential_entry(data, name, typed.username, typed.domain, typed.password, ai.ai_frame, *clock);
        // The list may have grown: look the folder up again.
        if ((f = entry_by_id(data, taken.folder))) f->credential_id = cred;
        break;
      }
      case MemoriseChoice::NotRemembered: remembered = false; break;
    }
    if (remembered) {
      doc.entries.invalidate();
      doc.dirty = true;
      set_status("Identifiants mémorisés : ils seront injectés automatiquement", StatusKind::Info);
    }
    open_session(std::move(taken.entry), taken.stored, typed);
    for (Entry& e : taken.further) {
      if (!doc.data) break;
      ResolvedCredentials own = resolve_credentials(*doc.data, e);
      if (!own.password.empty()) open_session(std::move(e), true, std::nullopt);
      else open_session(std::move(e), true, typed);
    }
    typed.password.wipe();
  } else if (a.closed || a.cancel) {
    dialogs.cred_prompt->wipe_secrets();
    dialogs.cred_prompt.reset();
    clear_text_edit_state();
  }
}

void App::show_ask_prompt_dialog() {
  if (dialogs.ask_prompts.empty()) return;
  AskPrompt& prompt = dialogs.ask_prompts.front();
  const std::uint64_t sid = prompt.request.sid & ~kAskpassSftpBit;
  Session* session = find_session(sid);
  if (!session) {
    // The session was closed while its prompt waited: ssh gets no answer.
    AskPrompt gone = std::move(prompt);
    dialogs.ask_prompts.pop_front();
    (void)gone.request.reply.send(std::nullopt);
    return;
  }
  AskPromptView view;
  view.session_name = session->name;
  view.session_target = session->target;
  view.master_protected = doc.store.encrypted();
  view.can_remember = prompt.kind.kind == PromptKind::Kind::Passphrase && session->entry_id != 0;
  PromptDecision d = show_ask_prompt(prompt, view, drawn.ui_elements);
  if (d.kind == PromptDecision::Kind::Undecided && d.closed) d.kind = PromptDecision::Kind::NoAnswer;
  if (d.kind == PromptDecision::Kind::Undecided) return;

  AskPrompt taken = std::move(prompt);
  dialogs.ask_prompts.pop_front();
  clear_text_edit_state();
  taken.answer.wipe();
  const bool answered = d.kind == PromptDecision::Kind::Answer;
  if (taken.remember && answered && view.can_remember && doc.data) {
    // Kept on the entry that supplies the key, so every entry using that key gets it.
    if (const Entry* own = entry_by_id(*doc.data, session->entry_id)) {
      const std::uint64_t owner_id = key_owner_id(*doc.data, *own);
      if (Entry* owner = entry_by_id(*doc.data, owner_id)) {
        owner->key_passphrase = d.answer;
        owner->modified = now_local_timestamp(*clock);
        log("Passphrase de clé SSH mémorisée");
        doc.dirty = true;
        set_status("Passphrase mémorisée : elle sera donnée automatiquement à ssh", StatusKind::Info);
      }
    }
  }
  if (answered) {
    (void)taken.request.reply.send(std::optional<SecretString>(std::move(d.answer)));
  } else {
    // ssh stops asking instead of trying again with an empty answer.
    const bool files = (taken.request.sid & kAskpassSftpBit) != 0;
    taken.request.cancel();
    set_status(fmt::format("{} annulée : {}", files ? "Connexion SFTP" : "Connexion", session->name),
               StatusKind::Warning);
  }
  if (Session* s = find_session(sid)) s->focus_wanted = true;
}

}  // namespace calv
