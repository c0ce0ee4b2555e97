// Opening, reopening and closing sessions: the one place where a session is created. An
// opening passes the sensitivity gate, waits for external-vault credentials when the entry
// takes them from a vault, resolves its credentials and key, starts the session, counts it,
// starts its text log and recording, and places it.
#include <algorithm>
#include <array>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/housekeeping/log_folder.hpp"
#include "app/quick_connect_parse.hpp"
#include "launch/open_entry.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "session/term_view/term_view.hpp"
#include "theme/theme.hpp"

namespace calv {

void App::open_entry(Entry entry) {
  if (needs_credential_prompt(entry)) {
    ask_credentials(std::move(entry), true, {}, false, 0);
  } else {
    open_session(std::move(entry), true, std::nullopt);
  }
}

bool App::needs_credential_prompt(const Entry& entry) const {
  if (!doc.data || entry.kind != EntryKind::Rdp || !doc.data->settings.ask_missing_credentials) return false;
  if (!resolve_credentials(*doc.data, entry).password.empty()) return false;
  return !resolve_vault_ref(*doc.data, entry).has_value();
}

void App::ask_credentials(Entry entry, bool stored, std::vector<Entry> further, bool folder,
                          std::uint64_t folder_id) {
  if (!doc.data) return;
  ResolvedCredentials resolved = resolve_credentials(*doc.data, entry);
  resolved.password.wipe();
  CredPrompt p;
  p.memorise = folder                                       ? MemoriseChoice::Folder
               : doc.data->settings.default_credential_id ? (stored ? MemoriseChoice::ThisSession
                                                                      : MemoriseChoice::NotRemembered)
                                                            : MemoriseChoice::Default;
  p.entry = std::move(entry);
  p.folder = folder_id;
  p.username = std::move(resolved.username);
  p.domain = std::move(resolved.domain);
  p.further = std::move(further);
  p.stored = stored;
  p.focus = true;
  if (dialogs.cred_prompt) dialogs.cred_prompt->wipe_secrets();
  dialogs.cred_prompt = std::move(p);
}

std::uint8_t App::stored_sensitivity(std::uint64_t entry_id) const {
  if (!doc.data || entry_id == 0) return 0;
  return effective_sensitivity(*doc.data, entry_id);
}

OpenContext App::open_context(std::uint64_t session_id) {
  OpenContext ctx;
  ctx.session_id = session_id;
  // Never runs FreeRDP here: what is known of the installed file, else the lookup's answer.
  ctx.freerdp = [this]() -> std::optional<FreeRdpProgram> {
    if (std::optional<std::optional<FreeRdpProgram>> known = known_freerdp()) return *known;
    if (std::optional<std::optional<FreeRdpProgram>> found = sessions.freerdp.answer()) return *found;
    sessions.freerdp.refresh(repaint_request());
    return std::nullopt;
  };
  ctx.waker = waker;
  ctx.clock = clock;
  if (sessions.session_area) {
    ctx.area_w = static_cast<std::int32_t>(std::min<std::uint32_t>(sessions.session_area->width, INT32_MAX));
    ctx.area_h = static_cast<std::int32_t>(std::min<std::uint32_t>(sessions.session_area->height, INT32_MAX));
    // The cell of the monospace font, in points, from the GUI's own font atlas.
    if (gui && ImGui::GetCurrentContext() == gui) {
      const float ppp = pixels_per_point();
      ctx.zoom = ppp;
      ctx.cell_metrics = [ppp](float size) {
        const TermMetrics m = term_metrics(size * ppp);
        return CellMetrics{m.cell_w / ppp, m.cell_h / ppp};
      };
    }
  }
  ctx.main_window = sessions.main_window_id;
  if (doc.data) sessions.term_size = new_terminal_size(doc.data->settings, ctx, sessions.term_size);
  ctx.term_size = sessions.term_size;
  return ctx;
}

void App::start_term_records(Session& s, std::uint8_t sensitivity) {
  TermSession* t = s.term();
  if (!t || !doc.data) return;
  const Settings& st = doc.data->settings;
  const bool forced = st.record_sensitive && sensitivity > 0;
  std::uint8_t mode = st.record_mode;
  if (forced) mode = std::max(mode, record_mode::kTerminalsImages);
  const bool want_log = (st.term_log || forced) && sessions.records.open_text_log;
  const bool want_recording = mode != record_mode::kOff && sessions.records.create_recorder;
  if (!want_log && !want_recording) return;
  auto usable = usable_log_folder(st, doc.store.path());
  const std::filesystem::path folder = log_folder(st, doc.store.path());
  if (!usable) {
    if (want_log) log(fmt::format("Journal de session impossible ({}) : {}", folder.string(), usable.error()));
    if (want_recording) log(fmt::format("Enregistrement impossible ({}) : {}", folder.string(), usable.error()));
    return;
  }
  // Text log.
  if (want_log) {
    auto sink = sessions.records.open_text_log(folder, s.name, s.target);
    if (sink) {
      t->add_sink(std::move(*sink));
    } else {
      log(fmt::format("Journal de session impossible ({}) : {}", folder.string(), sink.error()));
    }
  }
  // Recording: a sensitive entry is recorded at least as "Terminaux + images".
  if (!want_recording) return;
  std::optional<SecretKey> key = doc.store.recording_key("enregistrements");
  auto rec = sessions.records.create_recorder(folder, "term", s.name, s.target, key ? &*key : nullptr);
  if (!rec) {
    log(fmt::format("Enregistrement impossible ({}) : {}", folder.string(), rec.error()));
    return;
  }
  // The recording starts with the terminal's size.
  (*rec)->resized(t->screen().cols, t->screen().rows);
  t->add_sink(std::move(*rec));
}

bool App::sensitive_opening_allowed(Entry& entry, std::optional<ResolvedCredentials>& override, bool stored,
                                    std::uint8_t level) {
  if (ai.ai_frame && doc.data && doc.data->settings.ai_allow_sensitive) {
    log(fmt::format("Accès {} par l'IA (autorisé dans les paramètres) : {}", gate_level_word(level), entry.name));
    doc.dirty = true;
    return true;
  }
  if (ai.ai_frame && level >= 2) {
    log(fmt::format("Accès critique refusé à l'IA : {}", entry.name));
    doc.dirty = true;
    set_status(fmt::format("« {} » est critique : l'IA ne peut pas l'ouvrir", entry.name), StatusKind::Error);
    return false;
  }
  const std::string name = entry.name;
  queue_gate_request(dialogs.gate, GateRequest{std::move(entry), std::move(override), stored, ai.ai_frame, level});
  if (ai.ai_frame)
    set_status(fmt::format("« {} » est sensible : en attente de l'accord de la personne", name), StatusKind::Info);
  return false;
}

void App::open_session(Entry entry, bool stored, std::optional<ResolvedCredentials> override) {
  // 1. Sensitivity gate. A one-time pass is used up by the first opening that finds it,
  // whatever the entry's sensitivity now, so a pass left behind can never open a later gate.
  // The gate weighs the credential entry that would supply the password as well.
  const std::uint8_t level = doc.data ? opening_sensitivity(*doc.data, entry) : 0;
  if (doc.data) {
    const bool passed = take_gate_pass(dialogs.gate, entry.id);
    if (level > 0 && !passed && !sensitive_opening_allowed(entry, override, stored, level)) return;
  }
  // The reason typed at the gate goes with a vault request; it is never kept for later.
  std::optional<std::string> reason = doc.data ? take_gate_reason(dialogs.gate, entry.id) : std::nullopt;

  // 2. External vault: the opening resumes when the credentials arrive, with them as the
  // override and a one-time pass.
  if (!override && doc.data) {
    if (auto vault = resolve_vault_ref(*doc.data, entry)) {
      start_vault_fetch(std::move(*vault), std::move(entry), std::move(reason), stored, std::nullopt);
      return;
    }
  }

  // FreeRDP's version 2 is told from version 3 only by running it: until the lookup that
  // started with the window has answered, the opening waits for it (resume_rdp_openings).
  if (doc.data && entry.kind == EntryKind::Rdp && !known_freerdp()) {
    sessions.freerdp.refresh(repaint_request());
    set_status(fmt::format("Connexion à {}…", entry.name), StatusKind::Info);
    sessions.rdp_waiting.push_back(SessionsState::RdpWaiting{std::move(entry), stored, std::move(override)});
    return;
  }
  launch_session(std::move(entry), stored, std::move(override));
}

std::function<void()> App::repaint_request() const {
  return [w = std::weak_ptr<Waker>(waker)] {
    if (auto k = w.lock()) k->request_repaint();
  };
}

void App::resume_rdp_openings() {
  if (sessions.rdp_waiting.empty() || !sessions.freerdp.answer()) return;
  std::vector<SessionsState::RdpWaiting> waiting = std::exchange(sessions.rdp_waiting, {});
  for (SessionsState::RdpWaiting& w : waiting) launch_session(std::move(w.entry), w.stored, std::move(w.creds));
}

void App::launch_session(Entry entry, bool stored, std::optional<ResolvedCredentials> override) {
  // 3.
  if (!doc.data || entry.kind == EntryKind::Folder || entry.kind == EntryKind::Credential) return;
  Data& data = *doc.data;

  // 4. Credentials and, for SSH, the key.
  ResolvedCredentials creds = override ? std::move(*override) : resolve_credentials(data, entry);
  Entry working = entry;
  if (working.kind == EntryKind::Ssh) {
    ResolvedSshKey key = resolve_ssh_key(data, entry);
    working.key_file = std::move(key.key_file);
    working.key_passphrase = std::move(key.passphrase);
  }
  // 5. What a vault fetch left for this opening: a signed certificate joins the extra
  // arguments of ssh.
  std::optional<VaultLease> lease;
  if (override) lease = take_fetched_lease(working);

  // 6. Launch.
  const std::uint64_t id = sessions.next_session_id;
  auto payload = open_entry_session(working, creds.username, creds.password, creds.domain, data.settings,
                                    open_context(id));
  // 7.
  if (!payload) {
    log(fmt::format("Échec d'ouverture : {} — {}", entry.name, payload.error()));
    doc.dirty = true;
    set_status(fmt::format("Impossible d'ouvrir {} : {}", entry.name, payload.error()), StatusKind::Error);
    creds.password.wipe();
    working.password.wipe();
    working.key_passphrase.wipe();
    if (lease) release_vault_lease(std::move(*lease));
    return;
  }
  if (lease && !lease->empty()) sessions.session_leases[id] = std::move(*lease);

  // 8. Counters and the log line.
  ++sessions.next_session_id;
  if (stored) {
    if (Entry* e = entry.id ? doc.entries.find(data, entry.id) : nullptr) {
      e->last_opened = now_local_timestamp(*clock);
      e->open_count += 1;
    }
  }
  log(fmt::format("Session ouverte : {} ({})", entry.name, kind_label(entry.kind)));

  // 9. The password goes to the clipboard for a web page, never to the AI unless allowed.
  const bool copy = entry.kind == EntryKind::Web && data.settings.copy_password_on_open && !creds.password.empty() &&
                    (!ai.ai_frame || data.settings.ai_allow_passwords);

  // 12 (built first: the text log and recording take the session's name and target).
  auto s = std::make_unique<Session>();
  s->kind = std::move(*payload);
  s->name = entry.name;
  s->target = target_label(working);
  s->id = id;
  s->entry_id = stored ? entry.id : 0;
  s->opened = now_local_timestamp(*clock);
  s->end_handled = false;
  s->entry_kind = entry.kind;
  working.password.wipe();
  working.key_passphrase.wipe();
  s->entry = std::move(working);

  // 10, 11.
  start_term_records(*s, stored_sensitivity(entry.id));
  start_session_capture(*s, stored_sensitivity(entry.id));

  sessions.sessions.push_back(std::move(s));
  place_new_session(id);
  doc.dirty = true;

  // 13.
  if (copy) {
    housekeeping.clipboard_out = std::move(creds.password);
    set_status(fmt::format("{} : mot de passe dans le presse-papiers", entry.name), StatusKind::Info);
  } else {
    set_status(fmt::format("Connexion à {}…", entry.name), StatusKind::Info);
  }
  creds.password.wipe();
}

std::optional<VaultLease> App::take_fetched_lease(Entry& working) {
  auto it = sessions.vault_leases.find(working.id);
  if (it == sessions.vault_leases.end()) return std::nullopt;
  VaultLease lease = std::move(it->second);
  sessions.vault_leases.erase(it);
  if (lease.cert_file)
    working.extra_args = fmt::format("{} -o \"CertificateFile={}\"", working.extra_args, lease.cert_file->string());
  return lease;
}

bool App::start_vault_fetch(ResolvedVaultRef vault, Entry entry, std::optional<std::string> reason, bool stored,
                            std::optional<std::uint64_t> reopen) {
  if (!doc.data || !sessions.vault_fetching.insert(entry.id).second) {
    vault.vault.secret.wipe();
    vault.vault.password.wipe();
    return false;
  }
  set_status(fmt::format("{} : identifiants demandés à « {} »…", entry.name, vault.vault.name), StatusKind::Info);
  VaultFetchJob job;
  job.reason = reason ? std::move(*reason) : std::string(kDefaultVaultReason);
  // The public key beside the entry's key is read by the fetch thread.
  if (entry.kind == EntryKind::Ssh) job.key_file = resolve_ssh_key(*doc.data, entry).key_file;
  // The Bitwarden client keeps its state beside the data file.
  if (doc.store.path()) job.config_folder = doc.store.path()->parent_path();
  job.vault = std::move(vault.vault);
  job.reference = std::move(vault.vault_ref);
  job.entry = std::move(entry);
  job.stored = stored;
  job.by_ai = ai.ai_frame;
  job.reopen = reopen;
  sessions.start_vault_fetch(std::move(job));
  return true;
}

void App::reopen_session(std::uint64_t id, std::optional<ResolvedCredentials> fetched) {
  if (!doc.data) return;
  Session* s = find_session(id);
  if (!s) return;
  Data& data = *doc.data;
  Entry entry;
  if (const Entry* e = s->entry_id ? doc.entries.find(data, s->entry_id) : nullptr) entry = *e;
  else entry = s->entry;
  const std::uint8_t level = opening_sensitivity(data, entry);

  // In a frame driven by the AI the gate rule of an opening holds: a critical entry is
  // refused, a sensitive one waits for the person (who then opens it anew) unless the
  // settings allow it. Credentials fetched for this reconnection passed it before the fetch.
  if (!fetched && ai.ai_frame && level > 0 && !take_gate_pass(dialogs.gate, s->entry_id)) {
    Entry copy = entry;
    std::optional<ResolvedCredentials> none;
    if (!sensitive_opening_allowed(copy, none, s->entry_id != 0, level)) return;
  }

  // The password of a vault-bound entry comes from its vault, asked anew at every
  // connection: the previous one's request is given back once that connection is closed.
  if (!fetched) {
    if (auto vault = resolve_vault_ref(data, entry)) {
      if (sessions.vault_fetching.contains(entry.id)) {
        vault->vault.secret.wipe();
        vault->vault.password.wipe();
        return;
      }
      s->close();
      release_session_lease(id);
      const bool stored = s->entry_id != 0;
      start_vault_fetch(std::move(*vault), std::move(entry), std::nullopt, stored, id);
      return;
    }
  }

  ResolvedCredentials creds = fetched ? std::move(*fetched) : resolve_credentials(data, entry);
  if (entry.kind == EntryKind::Ssh) {
    ResolvedSshKey key = resolve_ssh_key(data, entry);
    entry.key_file = std::move(key.key_file);
    entry.key_passphrase = std::move(key.passphrase);
  }
  // What the fetch left for this reconnection, as for an opening.
  std::optional<VaultLease> lease;
  if (fetched) lease = take_fetched_lease(entry);
  s->close();
  release_session_lease(id);
  auto payload = open_entry_session(entry, creds.username, creds.password, creds.domain, data.settings, open_context(id));
  creds.password.wipe();
  entry.password.wipe();
  entry.key_passphrase.wipe();
  if (!payload) {
    set_status(fmt::format("Impossible de rouvrir {} : {}", entry.name, payload.error()), StatusKind::Error);
    if (lease) release_vault_lease(std::move(*lease));
    return;
  }
  if (lease && !lease->empty()) sessions.session_leases[id] = std::move(*lease);
  s->kind = std::move(*payload);
  s->opened = now_local_timestamp(*clock);
  s->end_handled = false;
  // A reconnection keeps the audit trail: a new text log and recording, as at the opening.
  start_term_records(*s, stored_sensitivity(s->entry_id));
  start_session_capture(*s, stored_sensitivity(s->entry_id));
  log(fmt::format("Session rouverte : {}", entry.name));
  doc.dirty = true;
  nav.main_view = MainView::of_session(id);
}

void App::close_session(std::uint64_t id) {
  auto& list = sessions.sessions;
  auto it = std::find_if(list.begin(), list.end(), [id](const auto& s) { return s->id == id; });
  if (it == list.end()) return;
  std::unique_ptr<Session> s = std::move(*it);
  list.erase(it);
  s->close();
  release_session_lease(id);
  capture.session_captures.erase(id);  // stops its capture
  // The remote picture's texture goes with its session.
  if (const VncSession* v = s->vnc(); v && v->texture != 0 && frame_now) frame_now->textures().remove(v->texture_name());
  if (doc.data) {
    log(fmt::format("Session fermée : {}", s->name));
    doc.dirty = true;
  }
}

void App::quick_connect() {
  std::optional<Entry> temp = quick_connect_entry(nav.quick_input, nav.quick_kind);
  if (!temp) return;
  if (needs_credential_prompt(*temp)) {
    ask_credentials(std::move(*temp), false, {}, false, 0);
  } else {
    open_session(std::move(*temp), false, std::nullopt);
  }
}

void App::poll_sessions() {
  for (auto& s : sessions.sessions) s->poll(sessions.main_window_id);
  // Errors RustDesk wrote to its log: journalled, then the login notice or the status line.
  for (auto& s : sessions.sessions) {
    EmbeddedApp* e = s->embedded();
    if (!e) continue;
    std::optional<EmbeddedError> error = e->take_pending_error();
    if (!error) continue;
    if (doc.data) {
      log(fmt::format("{} : {}", s->name, error->message));
      doc.dirty = true;
    }
    if (error->login_help) {
      dialogs.rustdesk_login = RustdeskLogin{s->id, error->message};
    } else {
      set_status(error->message, StatusKind::Error);
    }
  }
  // The end of each session is handled once: its line in the activity log.
  for (auto& s : sessions.sessions) {
    if (!s->ended() || s->end_handled) continue;
    s->end_handled = true;
    release_session_lease(s->id);
    if (doc.data) {
      log(fmt::format("Session terminée : {} — {}", s->name, s->status_label()));
      doc.dirty = true;
    }
  }
}

std::optional<CheckInHandle> App::release_session_lease(std::uint64_t session_id) {
  auto it = sessions.session_leases.find(session_id);
  if (it == sessions.session_leases.end()) return std::nullopt;
  VaultLease lease = std::move(it->second);
  sessions.session_leases.erase(it);
  return release_vault_lease(std::move(lease));
}

Session* App::find_session(std::uint64_t id) const {
  for (const auto& s : sessions.sessions)
    if (s->id == id) return s.get();
  return nullptr;
}

}  // namespace calv
