// Moving the data set between computers: the whole-set export and import dialogs and the
// JSON transfer window of the entries, each applied in the frame that drew it.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/backup_ui/transfer_dialogs.hpp"
#include "backup/entries_file.hpp"
#include "backup/whole_set.hpp"
#include "base/files.hpp"
#include "model/activity_log.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "model/import_merge.hpp"
#include "ui/widgets.hpp"

namespace calv {

// Starts every export from a fresh state: a proposed path under the documents folder and
// encryption switched on, whatever the previous export had chosen.
void App::open_export_all() {
  ExportAllState st;
  st.path = default_export_path(documents_folder, *clock);
  transfer.export_all = std::move(st);
  transfer.export_encrypt = true;
}

// The state handed in may already carry fetched content instead of a path. An import dialog still
// open has its secrets wiped before the new state takes its place.
void App::open_import_all(ImportAllState state) {
  if (transfer.import_all) transfer.import_all->wipe_secrets();
  transfer.import_all = std::move(state);
}

// The result line belongs to one mode, so switching between import and export drops it, while
// reopening in the same mode leaves it alone.
void App::open_transfer(bool import_mode) {
  if (transfer.transfer_import != import_mode) transfer.transfer_result.reset();
  transfer.transfer_import = import_mode;
  transfer.show_transfer = true;
}

// Opens a file chooser and returns at once; poll_transfer_pick collects the answer in a later
// frame and uses the kind kept in the pick to decide which path it belongs to.
void App::start_transfer_pick(std::uint8_t kind, std::string_view field) {
  if (transfer.pick) return;  // one chooser at a time
  // The callback holds only a weak reference, so a chooser that answers late neither keeps the
  // waker alive nor calls one that is gone.
  std::weak_ptr<Waker> w = waker;
  transfer.pick = start_file_picker(PickerKind{kind}, [w] {
    if (auto k = w.lock()) k->request_repaint();
  }, field, picker_folders(xdg_user_dir), *clock, transfer.chooser);
}

// Takes the chooser's answer once it has one. A failure goes to the status line, and an end
// without a chosen file leaves every path as it was.
void App::poll_transfer_pick() {
  if (!transfer.pick) return;
  PickPoll poll = poll_file_pick(*transfer.pick, *clock);
  if (poll.state == PickPoll::State::Pending) return;
  // Copied out before the reset below destroys the pick that holds it. The reset comes before the
  // outcome is examined, so after any ending a new chooser can start.
  const std::uint8_t kind = transfer.pick->kind.kind;
  transfer.pick.reset();
  if (poll.state == PickPoll::State::Failed) {
    set_status(poll.message, StatusKind::Error);
    return;
  }
  if (poll.state != PickPoll::State::Chosen) return;
  switch (kind) {
    case picker_kind::JsonImport:
    case picker_kind::JsonExport:
      nav.transfer_path = poll.path;
      transfer.transfer_result.reset();
      break;
    case picker_kind::ExportAll:
      // The dialog may have been closed while the chooser was open; the chosen path is then
      // dropped. The old message goes with the old path, since it described another file.
      if (transfer.export_all) {
        transfer.export_all->path = poll.path;
        transfer.export_all->message.reset();
      }
      break;
    case picker_kind::ImportAll:
      if (transfer.import_all) {
        transfer.import_all->path = poll.path;
        transfer.import_all->message.reset();
      }
      break;
    default: break;
  }
}

// Draws whichever whole-set dialogs are open and acts on at most one answer from each, with
// browsing tested first, then closing, then running.
void App::show_whole_set_dialogs() {
  if (!doc.data) return;
  if (transfer.export_all) {
    const TransferDialogAnswer a = show_export_all_dialog(*transfer.export_all, transfer.export_encrypt, drawn.ui_elements);
    // The AI can neither export the whole data set nor close the dialog.
    if (!ai.ai_frame) {
      if (a.browse) {
        start_transfer_pick(picker_kind::ExportAll, transfer.export_all->path);
      } else if (a.close) {
        transfer.export_all->wipe_secrets();
        transfer.export_all.reset();
        clear_text_edit_state();
      } else if (a.run) {
        run_export_all();
      }
    }
  }
  if (transfer.import_all) {
    const TransferDialogAnswer a = show_import_all_dialog(*transfer.import_all, drawn.ui_elements);
    if (!ai.ai_frame) {
      if (a.browse) {
        // Content that was already fetched needs no file, so browsing does nothing for it.
        if (!transfer.import_all->fetched) start_transfer_pick(picker_kind::ImportAll, transfer.import_all->path);
      } else if (a.close) {
        transfer.import_all->wipe_secrets();
        transfer.import_all.reset();
        clear_text_edit_state();
      } else if (a.run) {
        // A successful run resets import_all, so nothing after this call may use the dialog state
        // without testing it again.
        run_import_all();
      }
    }
  }
}

// Needs an open export dialog, as it dereferences the state unchecked. Every outcome ends up in
// the dialog's message, and the dialog stays open even after success.
void App::run_export_all() {
  ExportAllState& st = *transfer.export_all;
  const bool encrypt = transfer.export_encrypt;
  if (encrypt) {
    if (auto error = check_export_password(st.password.view(), st.confirmation.view())) {
      st.message = ResultLine{*error, true};
      return;
    }
  }
  const std::filesystem::path path = export_file_path(st.path);
  if (!doc.data) return;
  // An absent password, as opposed to an empty one, is what asks export_whole_set for a file
  // without encryption.
  std::optional<std::string_view> password;
  if (encrypt) password = st.password.view();
  auto written = export_whole_set(*doc.data, password, path);
  if (!written) {
    st.message = ResultLine{fmt::format("Export impossible : {}", written.error()), true};
    return;
  }
  log(fmt::format("Export complet {} : {}", encrypt ? "chiffré" : "SANS mot de passe", path.string()));
  doc.dirty = true;
  st.message = ResultLine{fmt::format("Exporté : {} ({} Ko)", path.string(), size_in_kib(*written)), false};
}

// Works in two halves: up to the replacement check, each failure leaves a message and keeps the
// dialog open for another try; after it, the dialog is gone and the opened set is handed over.
void App::run_import_all() {
  ImportAllState& st = *transfer.import_all;
  // Declared outside the branch because bytes is only a view: when the content comes from a file,
  // this buffer has to live until open_import has read it.
  SecretString read;
  std::string_view bytes;
  if (st.fetched) {
    bytes = st.fetched->view();
  } else {
    auto file = read_whole_file(std::filesystem::path(std::string(trim_white(st.path))));
    if (!file) {
      st.message = ResultLine{fmt::format("Lecture impossible : {}", file.error().text), true};
      return;
    }
    read = std::move(*file);
    bytes = read.view();
  }
  ImportOpen opened = open_import(bytes, st.password.view(), !st.replace_all);
  if (std::holds_alternative<import_open::NeedsPassword>(opened)) {
    // The first time a password is needed the message asks for it; from the second time on, the
    // same answer from open_import is reported as a wrong password.
    if (st.password_asked) {
      st.message = ResultLine{"Mot de passe incorrect", true};
    } else {
      st.message = ResultLine{"Ce fichier est chiffré : saisissez son mot de passe", true};
      st.password_asked = true;
    }
    return;
  }
  if (auto* failed = std::get_if<import_open::Failed>(&opened)) {
    st.message = ResultLine{failed->message, true};
    return;
  }
  Data set = std::move(std::get<import_open::Opened>(opened).data);
  // Both values are copied now because st refers into transfer.import_all, which is reset before
  // they are used.
  const std::string source = st.fetched ? st.source_name : std::string(trim_white(st.path));
  const bool replace = st.replace_all;
  if (replace) {
    // Nothing is replaced unless the current state was written and copied first.
    if (auto refused = keep_state_before_replacing()) {
      // The set that was opened is discarded here, so its secrets are wiped first. The dialog and
      // its choices stay.
      wipe_secrets(set);
      st.message = ResultLine{*refused, true};
      return;
    }
  }
  st.wipe_secrets();
  transfer.import_all.reset();
  clear_text_edit_state();
  if (replace) {
    replace_data_set(std::move(set), source);
  } else {
    add_data_set(std::move(set), source);
  }
}

// Returns the refusal to display, or nothing when the replacement may go ahead. The cheap
// conditions are tested before anything is written.
std::optional<std::string> App::keep_state_before_replacing() {
  if (!doc.store.path())
    return "Restauration refusée : les données de démonstration n'ont pas de fichier à copier dans les sauvegardes "
           "automatiques";
  if (doc.store.read_only()) return fmt::format("Restauration refusée : {}", doc.store.read_only_reason());
  // Saving comes before copying, so that the automatic copy holds the state in memory and not an
  // older file. save_data only returns success or failure, so the reason is read from the status
  // line.
  if (!save_data()) {
    const std::string why = window.status ? window.status->text : std::string();
    return fmt::format("Restauration refusée, l'état actuel n'a pas pu être enregistré : {}", why);
  }
  auto copy = doc.store.copy_now();
  if (!copy) return fmt::format("Restauration refusée, la copie automatique de l'état actuel a échoué : {}", copy.error());
  return std::nullopt;
}

// Expects keep_state_before_replacing to have succeeded, because the set in memory is wiped here
// and cannot be recovered from it.
void App::replace_data_set(Data imported, const std::string& source) {
  // Logged into the incoming set, since the log of the current one disappears with it.
  log_activity(imported, fmt::format("Sauvegarde Calvanesse restaurée : {}", source), ai.ai_frame, *clock);
  if (doc.data) wipe_secrets(*doc.data);
  doc.data = std::move(imported);
  doc.entries.invalidate();
  // The window's interface state follows the restored set: its open folders, no selection,
  // nothing open in the editor or waiting for deletion that named an entry of the old set.
  nav.expanded.clear();
  nav.selected.reset();
  // Runs after the new set is in place and its index invalidated, as it reads both. The selection
  // is cleared again afterwards in case the stored interface state brought one back.
  calv::apply_ui_state(nav, *doc.data, doc.entries);
  nav.selected.reset();
  nav.pending_delete.reset();
  dialogs.editor.wipe_secrets();
  doc.dirty = true;
  if (save_data())
    set_status("Sauvegarde restaurée (l'état précédent est dans les sauvegardes automatiques)", StatusKind::Info);
}

// Adds to the current set instead of replacing it: what is imported goes under a folder named
// after the moment of the import.
void App::add_data_set(Data imported, const std::string& source) {
  if (!doc.data) return;
  // Counted before the merge, which moves the imported set away; the log and the status line need
  // the number afterwards.
  const std::size_t n = non_folder_count(imported);
  const std::string folder = fmt::format("Importé de Calvanesse le {}", format_local_time(clock->now_unix()));
  merge_data(*doc.data, std::move(imported), folder, *clock);
  doc.entries.invalidate();
  log(fmt::format("Import Calvanesse : {} entrée(s) depuis {}", n, source));
  doc.dirty = true;
  set_status(fmt::format("{} entrée(s) importée(s)", n), StatusKind::Info);
}

// Unlike the whole-set dialogs, this window also obeys its buttons in a frame the AI drives; only
// the passwords in an export are restricted there.
void App::show_transfer_window() {
  if (!transfer.show_transfer || !doc.data) return;
  const bool import_mode = transfer.transfer_import;
  const TransferDialogAnswer a = show_transfer_dialog(import_mode, nav.transfer_path, transfer.transfer_include_passwords,
                                                      transfer.transfer_result, drawn.ui_elements);
  if (a.browse) {
    start_transfer_pick(import_mode ? picker_kind::JsonImport : picker_kind::JsonExport, nav.transfer_path);
  } else if (a.close) {
    // Closing forgets the result but keeps the path and the password choice for the next opening.
    transfer.show_transfer = false;
    transfer.transfer_result.reset();
  } else if (a.run && import_mode) {
    auto entries = read_entries_file(std::filesystem::path(std::string(trim_white(nav.transfer_path))));
    if (!entries) {
      transfer.transfer_result = ResultLine{fmt::format("Échec : {}", entries.error()), true};
      return;
    }
    const std::size_t n = entries->size();
    const std::string folder = fmt::format("Importé le {}", format_local_time(clock->now_unix()));
    const std::uint64_t id = insert_entries_file(*doc.data, std::move(*entries), folder, *clock);
    doc.entries.invalidate();
    // Opens the folder that received the entries, so that they show in the tree straight away.
    nav.expanded.insert(id);
    log(fmt::format("Import de {} entrée(s)", n));
    doc.dirty = true;
    transfer.transfer_result = ResultLine{fmt::format("{} entrée(s) importée(s)", n), false};
  } else if (a.run) {
    // The AI gets the passwords into a file only when the settings let it read them.
    bool with_passwords = transfer.transfer_include_passwords;
    // Only the local copy is lowered: the person's tick box keeps its value, and the export
    // continues without passwords.
    if (with_passwords && ai.ai_frame && !doc.data->settings.ai_allow_passwords) {
      with_passwords = false;
      log("Export JSON par l'IA : mots de passe non inclus (non autorisé dans les paramètres)");
    }
    auto written = export_entries_file(*doc.data, with_passwords,
                                       std::filesystem::path(std::string(trim_white(nav.transfer_path))));
    if (!written) {
      transfer.transfer_result = ResultLine{fmt::format("Échec : {}", written.error()), true};
      return;
    }
    log(fmt::format("Export de {} entrée(s)", *written));
    doc.dirty = true;
    transfer.transfer_result = ResultLine{fmt::format("{} entrée(s) exportée(s)", *written), false};
  }
}

}  // namespace calv
