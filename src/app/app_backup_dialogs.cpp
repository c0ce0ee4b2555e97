// The destination dialog and the rclone remote creation dialog, drawn each frame while their
// state is set, and what their buttons do, applied in the same frame.
#include <fmt/format.h>

#include <thread>

#include "app/app.hpp"
#include "app/backup_ui/backup_dialogs.hpp"
#include "backup/backup_run.hpp"
#include "model/helpers.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

namespace {

// Works on its own copy of the destination, so the wipe before the send leaves the secrets being
// edited in the dialog intact. The waker is held weakly: the thread is detached and may still be
// running when the window is gone.
void write_test_thread(Target copy, Sender<Result<std::string>> tx, std::weak_ptr<Waker> waker) {
  Result<std::string> outcome = backup_write_test(copy);
  copy.secret.wipe();
  copy.password.wipe();
  (void)tx.send(std::move(outcome));
  if (auto w = waker.lock()) w->request_repaint();
}

void rclone_list_thread(std::string program, Sender<Result<std::vector<RcloneRemote>>> tx,
                        std::weak_ptr<Waker> waker) {
  (void)tx.send(list_rclone_remotes(program));
  if (auto w = waker.lock()) w->request_repaint();
}

}  // namespace

// Opens the dialog on a fresh destination that joins the settings when it is saved. Its id is one
// above the highest stored: with 2 and 5 it gets 6, with none stored it gets 1. A destination
// already being edited has its secrets wiped before it is replaced.
void App::open_new_target(TargetKind kind) {
  if (!doc.data) return;
  std::uint64_t id = 0;
  for (const Target& t : doc.data->settings.backup_targets) id = std::max(id, t.id);
  Target t;
  t.id = id + 1;
  t.kind = kind;
  t.name = std::string(target_kind_label(kind));
  t.keep = 30;
  t.schedule = schedule::kDaily;
  backups.wipe_secrets();
  backups.editing_target = std::move(t);
  backups.write_test_result.reset();
}

// Edits a copy, so a cancel leaves the stored destination as it was. An unknown id leaves no
// dialog open. The remotes are forgotten because their list was read with the previous
// destination's program.
void App::open_target(std::uint64_t id) {
  if (!doc.data) return;
  backups.wipe_secrets();
  backups.editing_target.reset();
  backups.forget_rclone_remotes();
  for (const Target& t : doc.data->settings.backup_targets)
    if (t.id == id) backups.editing_target = t;
  backups.write_test_result.reset();
}

void App::show_backup_dialogs() {
  if (!doc.data) return;
  BackupState& b = backups;
  // The folder the chooser returned, while the dialog is still open.
  if (b.pick) {
    PickPoll poll = poll_file_pick(*b.pick, *clock);
    // An answer of whatever kind, a cancel included, ends the pick, and the browse button works
    // again.
    if (poll.state != PickPoll::State::Pending) b.pick.reset();
    if (poll.state == PickPoll::State::Chosen && b.editing_target) b.editing_target->url = poll.path;
    if (poll.state == PickPoll::State::Failed) set_status(poll.message, StatusKind::Error);
  }

  if (b.editing_target) {
    Target& t = *b.editing_target;
    // The remotes, read by a worker: the dialog says so until they come.
    if (t.kind == TargetKind::Rclone && !b.rclone_remotes && !b.rclone_listing) {
      // Started when there is neither a list nor a listing under way; without both tests, a new
      // thread would start at each frame. A failed listing is kept as the result too, so it is not
      // retried until the remotes are forgotten.
      auto ch = Channel<Result<std::vector<RcloneRemote>>>::unbounded();
      b.rclone_listing = std::move(ch.rx);
      std::thread(rclone_list_thread, t.program, std::move(ch.tx), std::weak_ptr<Waker>(waker)).detach();
    }
    if (b.rclone_listing) {
      // An empty channel also comes back as an error, and that one is passed over: the thread is
      // still reading. Disconnected means it ended without sending.
      if (auto r = b.rclone_listing->try_recv()) {
        b.rclone_remotes = std::move(*r);
        b.rclone_listing.reset();
      } else if (r.error() == RecvError::Disconnected) {
        b.rclone_remotes = std::unexpected(std::string("rclone : la lecture des remotes s'est arrêtée sans réponse"));
        b.rclone_listing.reset();
      }
    }
    const TargetDialogContext ctx{doc.store.encrypted(), &b.rclone_remotes, &b.write_test_result, b.write_test.has_value()};
    const TargetDialogFlags flags = show_backup_target_dialog(t, ctx, drawn.ui_elements);
    // In a frame driven by the AI the dialog is drawn, but its buttons do nothing here or further
    // down; results from workers are still collected.
    if (!ai.ai_frame) {
      if (flags.browse && !b.pick) {
        std::weak_ptr<Waker> w = waker;
        b.pick = start_file_picker(PickerKind{picker_kind::BackupFolder}, [w] {
          if (auto k = w.lock()) k->request_repaint();
        }, t.url, picker_folders(xdg_user_dir), *clock, transfer.chooser);
      }
      if (flags.create_remote) {
        if (b.rclone_form) b.rclone_form->wipe_secrets();
        b.rclone_form = RcloneRemoteForm{};
        b.rclone_create_error.reset();
      }
      // The test runs on the fields as they stand in the dialog, unsaved changes included. The old
      // result is cleared so that it can't be taken for the new one.
      if (flags.test && !b.write_test) {
        auto ch = Channel<Result<std::string>>::unbounded();
        b.write_test = std::move(ch.rx);
        b.write_test_result.reset();
        std::thread(write_test_thread, t, std::move(ch.tx), std::weak_ptr<Waker>(waker)).detach();
      }
    }
    if (b.write_test) {
      if (auto r = b.write_test->try_recv()) {
        b.write_test_result = std::move(*r);
        b.write_test.reset();
      } else if (r.error() == RecvError::Disconnected) {
        b.write_test.reset();
      }
    }
    if (!ai.ai_frame) {
      if (flags.save || flags.remove) {
        b.forget_rclone_remotes();
        // Moved out before the reset, since `t` refers into the optional and is dead after it. The
        // stored entry with the same id is erased first, then a save appends the edited one, so a
        // changed destination moves to the end of the list. A new destination matches nothing, and
        // removing it erases nothing.
        Target edited = std::move(*b.editing_target);
        b.editing_target.reset();
        std::erase_if(doc.data->settings.backup_targets, [&](const Target& x) { return x.id == edited.id; });
        log(fmt::format("Destination de sauvegarde {} : {}", flags.save ? "enregistrée" : "supprimée", edited.name));
        if (flags.save) {
          doc.data->settings.backup_targets.push_back(std::move(edited));
        } else {
          edited.secret.wipe();
          edited.password.wipe();
        }
        doc.dirty = true;
      } else if (flags.cancel) {
        b.wipe_secrets();
        b.editing_target.reset();
        b.forget_rclone_remotes();
      }
    }
  }

  if (b.rclone_form) {
    // Read before the result is collected: in the frame where a creation fails, a click on the
    // create button is still ignored, and the next attempt starts from a later frame.
    const bool creating = b.rclone_create.has_value();
    const RcloneDialogFlags flags = show_rclone_new_dialog(*b.rclone_form, b.rclone_create_error, creating, drawn.ui_elements);
    if (b.rclone_create) {
      auto r = b.rclone_create->try_recv();
      if (r || r.error() == RecvError::Disconnected) {
        b.rclone_create.reset();
        // Read again, with the new remote, by the destination dialog's next frame.
        b.forget_rclone_remotes();
        if (!r) {
          b.rclone_create_error = "rclone : la création s'est arrêtée sans réponse";
        } else if (!*r) {
          // The form stays open with what was typed, next to the error.
          b.rclone_create_error = r->error();
        } else {
          const std::string name(trim_white(b.rclone_form->name));
          if (b.editing_target) {
            // The new remote replaces what precedes the first colon and the folder is kept: with
            // the name "nas", "old:backups/pc" becomes "nas:backups/pc". A url without a colon
            // gives "nas:calvanesse".
            const std::string& old = b.editing_target->url;
            const std::size_t colon = old.find(':');
            b.editing_target->url =
                fmt::format("{}:{}", name, colon == std::string::npos ? std::string("calvanesse") : old.substr(colon + 1));
          }
          log(fmt::format("Remote rclone créé : {}", name));
          doc.dirty = true;
          b.rclone_form->wipe_secrets();
          b.rclone_form.reset();
          set_status(**r, StatusKind::Info);
          // Closed by the creation's end, not by a click: a frame without it follows at once,
          // so that the person's next click meets the destination dialog.
          request_ui_repaint();
          // The form no longer exists, and the button handling below would dereference the empty
          // optional.
          return;
        }
      }
    }
    if (ai.ai_frame) return;
    if (flags.close) {
      b.rclone_form->wipe_secrets();
      b.rclone_form.reset();
    } else if (flags.create && !creating) {
      auto ch = Channel<Result<std::string>>::unbounded();
      b.rclone_create = std::move(ch.rx);
      b.rclone_create_error.reset();
      // The remote is created with the same program as the destination being edited; the name is
      // empty when no destination is open.
      const std::string program = b.editing_target ? b.editing_target->program : std::string();
      std::thread(rclone_create_thread, *b.rclone_form, program, std::move(ch.tx), std::weak_ptr<Waker>(waker)).detach();
    }
  }
}

}  // namespace calv
