// The recordings dialog in the frame: opening it from the ribbon, drawing it, and applying
// what its body reported: closing, going back to the list, opening a folder, playing a
// recording (with the recording key of an unlocked encrypted data file) or handing any other
// file to the desktop. Consulting a recording is itself logged.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/housekeeping/log_folder.hpp"

namespace calv {

void App::open_records_dialog() {
  if (doc.data) {
    auto folder = usable_log_folder(doc.data->settings, doc.store.path());
    recordings.record_rows = folder ? show_recordings_list(*folder) : std::vector<RecordingItem>{};
  }
  recordings.records_notice.reset();
  recordings.record_player.reset();
  recordings.records_open = true;
}

void App::show_records_dialog_step(ShellFrame& frame) {
  if (!recordings.records_open) return;
  const std::uint32_t keep_days = doc.data ? doc.data->settings.files_keep_days : 30;
  RecordsAnswer a = show_records_dialog(recordings, keep_days, frame, now(), drawn.ui_elements);
  if (a.close) {
    recordings.records_open = false;
    recordings.record_player.reset();
    return;
  }
  if (a.back) {
    recordings.record_player.reset();
    recordings.records_notice.reset();
  }
  if (a.open_folder && doc.data) {
    const std::filesystem::path folder = log_folder(doc.data->settings, doc.store.path());
    if (usable_log_folder(doc.data->settings, doc.store.path())) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
    }
    open_external(folder.string());
  }
  if (!a.open) return;
  const std::string name = a.open->filename().string();
  if (file_extension(name) != "enr") {
    open_external(a.open->string());
    return;
  }
  std::optional<SecretKey> key = doc.store.recording_key("enregistrements");
  auto player = load_recording_player(*a.open, key ? &*key : nullptr, now());
  if (key) key->wipe();
  if (!player) {
    recordings.records_notice = player.error();
    return;
  }
  recordings.records_notice.reset();
  if (doc.data) {
    log(fmt::format("Enregistrement consulté : {}", player->title));
    doc.dirty = true;
  }
  recordings.record_player = std::move(*player);
}

}  // namespace calv
