// Housekeeping after the panels and dialogs, once per frame, in this order: probe results
// and monitoring, the sleep detector, backups, videos, the retention clean-up, the sessions,
// the clipboard and the password display, the idle lock, saving, and the next frame's
// deadline with the status line's expiry. Nothing here waits: results are taken with
// try-receives, and probes, clean-up and backups run on threads of their own.
#include <imgui.h>

#include <fmt/format.h>

#include <thread>

#include "app/app.hpp"
#include "app/housekeeping/log_folder.hpp"
#include "app/housekeeping/probe_target.hpp"
#include "app/housekeeping/retention.hpp"
#include "model/credentials.hpp"
#include "vaults/fetch.hpp"
#include "shell/input_pipeline.hpp"

namespace calv {

using namespace std::chrono_literals;

namespace {

constexpr auto kMonitorPassEnd = 30s;
constexpr auto kRetentionEvery = 21600s;
constexpr auto kStatusDroppedAfter = 7s;
constexpr std::int64_t kSleepGapMs = 60'000;

// This frame's input holds a scroll, a key press or release, typed text or a pointer
// button: pointer movement alone is not activity.
bool user_active(const FrameInput& in) {
  for (const InputEvent& e : in.events) {
    if (std::holds_alternative<ev::Wheel>(e) || std::holds_alternative<ev::KeyEvent>(e) ||
        std::holds_alternative<ev::Text>(e) || std::holds_alternative<ev::PointerButtonEvent>(e)) {
      return true;
    }
  }
  return false;
}

bool shift_held(const FrameInput& in) {
  if (in.modifiers.shift) return true;
  for (const InputEvent& e : in.events) {
    if (auto* k = std::get_if<ev::KeyEvent>(&e); k && k->mods.shift) return true;
    if (auto* b = std::get_if<ev::PointerButtonEvent>(&e); b && b->mods.shift) return true;
  }
  return false;
}

void put_on_clipboard(const char* text) {
  if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text);
}

}  // namespace

void App::take_vault_results() {
  while (auto message = sessions.vault_results.rx.try_recv()) {
    VaultFetchResult r = std::move(*message);
    sessions.vault_fetching.erase(r.entry.id);
    // The lines logged for it carry the mark of whoever asked.
    const bool was_ai = std::exchange(ai.ai_frame, r.by_ai);
    if (!doc.data) {
      // Locked in the meantime: what was obtained goes back at once, nothing opens.
      if (r.outcome) {
        r.outcome->password.wipe();
        release_vault_lease(std::move(r.outcome->lease));
      }
    } else {
      std::optional<ResolvedVaultRef> ref = resolve_vault_ref(*doc.data, r.entry);
      const std::string vault_name = ref ? ref->vault.name : std::string();
      if (ref) {
        ref->vault.secret.wipe();
        ref->vault.password.wipe();
      }
      if (!r.outcome) {
        log(fmt::format("Coffre « {} » : échec pour {} — {}", vault_name, r.entry.name, r.outcome.error()));
        doc.dirty = true;
        set_status(fmt::format("{} : {}", r.entry.name, r.outcome.error()), StatusKind::Error);
      } else {
        log(fmt::format("Identifiants obtenus de « {} » : {}", vault_name, r.entry.name));
        doc.dirty = true;
        VaultCredentials& got = *r.outcome;
        ResolvedCredentials creds = resolve_credentials(*doc.data, r.entry);
        if (!got.username.empty()) creds.username = std::move(got.username);
        if (!got.domain.empty()) creds.domain = std::move(got.domain);
        creds.password = std::move(got.password);
        if (auto old = sessions.vault_leases.find(r.entry.id); old != sessions.vault_leases.end()) {
          release_vault_lease(std::move(old->second));
          sessions.vault_leases.erase(old);
        }
        if (!got.lease.empty()) sessions.vault_leases[r.entry.id] = std::move(got.lease);
        const std::uint64_t id = r.entry.id;
        if (r.reopen) {
          reopen_session(*r.reopen, std::move(creds));
        } else {
          dialogs.gate.granted_once.insert(r.entry.id);
          open_session(std::move(r.entry), r.stored, std::move(creds));
        }
        // An opening that stopped before taking its lease (the entry became a folder, the
        // session to reconnect was closed, …) leaves nothing behind.
        if (auto left = sessions.vault_leases.find(id); left != sessions.vault_leases.end()) {
          release_vault_lease(std::move(left->second));
          sessions.vault_leases.erase(left);
        }
      }
    }
    ai.ai_frame = was_ai;
  }
}

void App::tick() {
  HousekeepingState& hk = housekeeping;
  const Clock::Mono t = now();
  const FrameInput* input = current_frame_input();

  // 1. Probe results; during a monitoring pass, the entries that stopped or started
  // answering are reported together.
  {
    std::vector<std::uint64_t> down, back;
    while (auto r = hk.monitor_results.rx.try_recv()) {
      Reachability next;
      if (r->outcome) {
        next.state = Reachability::State::Reachable;
        next.millis = static_cast<std::uint32_t>(std::min<std::uint64_t>(*r->outcome, UINT32_MAX));
      } else {
        next.state = Reachability::State::Unreachable;
        next.message = r->outcome.error();
      }
      auto it = sessions.reachability.find(r->entry_id);
      if (hk.monitor_pass && it != sessions.reachability.end()) {
        const auto before = it->second.state;
        if (before == Reachability::State::Unreachable && next.state == Reachability::State::Reachable)
          back.push_back(r->entry_id);
        if (before == Reachability::State::Reachable && next.state == Reachability::State::Unreachable)
          down.push_back(r->entry_id);
      }
      sessions.reachability[r->entry_id] = std::move(next);
    }
    if ((!down.empty() || !back.empty()) && doc.data) {
      auto name_of = [&](std::uint64_t id) {
        const Entry* e = doc.entries.find(*doc.data, id);
        return e ? e->name : std::string();
      };
      std::vector<std::string> down_names, back_names;
      for (std::uint64_t id : down) {
        down_names.push_back(name_of(id));
        log(fmt::format("Surveillance : {} ne répond plus", down_names.back()));
      }
      for (std::uint64_t id : back) {
        back_names.push_back(name_of(id));
        log(fmt::format("Surveillance : {} répond de nouveau", back_names.back()));
      }
      doc.dirty = true;
      if (!down_names.empty()) {
        set_status(fmt::format("Ne répond plus : {}", fmt::join(down_names, ", ")), StatusKind::Error);
      } else {
        set_status(fmt::format("Répond de nouveau : {}", fmt::join(back_names, ", ")), StatusKind::Info);
      }
    }
  }

  // 2. End of a monitoring pass: nothing pending, and 30 seconds since it started.
  auto any_pending = [&] {
    for (const auto& [id, r] : sessions.reachability)
      if (r.state == Reachability::State::Testing) return true;
    return false;
  };
  if (hk.monitor_pass && !any_pending() && hk.monitor_started && t - *hk.monitor_started > kMonitorPassEnd) {
    hk.monitor_pass = false;
  }

  // 3. Monitoring passes.
  if (doc.data && doc.data->settings.monitor) {
    const auto every = std::chrono::minutes(std::max<std::uint32_t>(doc.data->settings.monitor_minutes, 1));
    if (!hk.monitor_started || t - *hk.monitor_started >= every) {
      hk.monitor_started = t;
      hk.monitor_pass = true;
      const std::uint64_t timeout = std::max<std::uint64_t>(doc.data->settings.connect_timeout_ms, 500);
      std::vector<Entry> testable;
      for (const Entry& e : doc.data->entries)
        if (probe_kind(e.kind)) testable.push_back(e);
      for (const Entry& e : testable) test_connection(e, timeout);
    }
  }

  // 4. Back from sleep: the wall clock moved on while the monotonic clock stood still.
  {
    const auto mono_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t - hk.start_instant).count());
    const std::int64_t wall_s = clock->now_unix();
    const std::int64_t mono_gap =
        mono_ms >= hk.suspend_check.mono_ms ? static_cast<std::int64_t>(mono_ms - hk.suspend_check.mono_ms) : 0;
    const std::int64_t wall_gap = wall_s >= hk.suspend_check.wall_s ? (wall_s - hk.suspend_check.wall_s) * 1000 : 0;
    hk.suspend_check = SuspendCheck{mono_ms, wall_s};
    if (wall_gap - mono_gap > kSleepGapMs && doc.store.encrypted() && doc.store.unlocked() && doc.data &&
        doc.data->settings.lock_on_sleep) {
      log("Coffre verrouillé : retour de mise en veille");
      doc.dirty = true;
      lock_vault();
      return;
    }
  }

  // 5. The openings waiting for an external vault, then those waiting for FreeRDP's lookup.
  take_vault_results();
  resume_rdp_openings();

  // 6. The vault dialog's connection test.
  if (dialogs.vault.test.valid()) {
    if (auto answer = dialogs.vault.test.try_recv()) {
      dialogs.vault.outcome = std::move(*answer);
      dialogs.vault.test = {};
    } else if (answer.error() == RecvError::Disconnected) {
      dialogs.vault.test = {};
    }
  }

  // 7-8. Backup outcomes, then the due backups.
  collect_backups();

  // 9. Captures: what their workers finished, the captures of ended sessions (dropping the
  // handle stops them), and the videos' crops and ends.
  collect_capture_results();
  for (auto it = capture.session_captures.begin(); it != capture.session_captures.end();) {
    const Session* s = find_session(it->first);
    it = (!s || s->ended()) ? capture.session_captures.erase(it) : std::next(it);
  }
  reap_finished_videos();

  // 10. Retention clean-up of the session files, every 6 hours, for a data file of our own.
  if (doc.store.path() && !doc.store.read_only() && doc.data &&
      (!hk.retention_at || t - *hk.retention_at >= kRetentionEvery)) {
    hk.retention_at = t;
    const Settings& s = doc.data->settings;
    std::filesystem::path folder = log_folder(s, doc.store.path());
    try {
      std::thread(retention_cleanup_thread, std::move(folder), s.files_keep_days, s.files_max_mb).detach();
    } catch (const std::system_error&) {
      // Not retried before the next interval.
    }
  }

  // 11-13. The sessions: their poll, the messages of embedded programs and the end of those
  // that ended.
  poll_sessions();

  // 14. Clipboard copy; Shift held keeps it on the clipboard.
  if (hk.clipboard_out) {
    SecretString text = std::move(*hk.clipboard_out);
    hk.clipboard_out.reset();
    put_on_clipboard(text.c_str());
    text.wipe();
    const std::uint32_t delay = doc.data ? doc.data->settings.clipboard_clear_seconds : 10;
    if (input && shift_held(*input)) {
      hk.clipboard_clear_at.reset();
      if (delay != 0) set_status_str("Copié (Maj enfoncée : pas d'effacement automatique)", StatusKind::Info);
    } else if (delay == 0) {
      hk.clipboard_clear_at.reset();
    } else {
      hk.clipboard_clear_at = t + std::chrono::seconds(delay);
    }
  }

  // 15. How long a revealed password stays shown.
  if (auto left = update_password_reveal(nav, doc.data ? &doc.data->settings : nullptr, t); left && waker) {
    waker->request_repaint_after(*left);
  }

  // 16. Clipboard clearing, whatever it holds by then.
  if (hk.clipboard_clear_at && t >= *hk.clipboard_clear_at) {
    put_on_clipboard("");
    hk.clipboard_clear_at.reset();
  }

  // 17. User activity.
  if (input && user_active(*input)) hk.last_activity = t;

  // 18. Locking after inactivity: the X server's idle time, else the time since the last
  // activity seen here.
  bool idle_armed = false;
  if (doc.data && doc.store.unlocked() && doc.data->settings.auto_lock_on_idle) {
    idle_armed = true;
    const std::uint32_t minutes = doc.data->settings.auto_lock_minutes == 0 ? 5 : doc.data->settings.auto_lock_minutes;
    const std::uint64_t limit_ms = static_cast<std::uint64_t>(minutes) * 60'000;
    std::optional<std::uint32_t> x_idle = idle_ms ? idle_ms() : std::nullopt;
    const std::uint64_t idle = x_idle ? *x_idle
                                      : static_cast<std::uint64_t>(std::max<std::int64_t>(
                                            0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   t - hk.last_activity).count()));
    if (idle >= limit_ms) {
      lock_vault();
      if (!doc.data) set_status_str("Coffre verrouillé après inactivité", StatusKind::Info);
    }
  }

  // 19. Saving, on the saving thread: the outcome of the write that ended, then the next one;
  // a failed write is tried again 15 seconds later, not at every frame.
  if (doc.saving) {
    if (std::optional<SaveReport> report = doc.saving->poll()) apply_save_report(std::move(*report));
  }
  if (doc.dirty && doc.data && (!doc.save_retry_at || t >= *doc.save_retry_at)) save_in_background();

  // 20. The next frame, even without input; then the status line's expiry.
  if (waker) {
    std::chrono::milliseconds next = 5000ms;
    bool starting = false, live = false;
    for (const auto& s : sessions.sessions) {
      if (!s->ended()) live = true;
      if (const TermSession* term = s->term(); term && term->status().kind == TermStatus::Kind::Text) starting = true;
    }
    const bool under_way = idle_armed || nav.password_revealed || live || any_pending() ||
                           hk.clipboard_clear_at.has_value();
    // Outside windows placed in this frame (120 ms, so they follow the layout) join here
    // with the embedded sessions.
    if (under_way) {
      next = starting ? 200ms : 500ms;
    } else if (window.status) {
      next = 500ms;
    }
    if (doc.save_retry_at && doc.dirty) {
      next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(std::max(*doc.save_retry_at - t,
                                                                                  Clock::Mono::duration::zero())));
    }
    waker->request_repaint_within(next);
  }
  if (window.status && t - window.status->set_at > kStatusDroppedAfter) window.status.reset();
}

}  // namespace calv
