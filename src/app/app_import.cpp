// Importing the sessions of other tools: the operation the dialog and the AI call, and the
// dialog itself. The dialog reads the files on a thread of its own, so a large file never
// stops the window; the records are applied in the frame that receives them.
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/dialogs/ext_import.hpp"
#include "ext_import/apply_import.hpp"
#include "model/helpers.hpp"

namespace calv {

Result<std::string> App::apply_import_result(ImportSource tool, ParseResult parsed) {
  if (!doc.data) return fail("Coffre verrouillé");
  auto report = apply_parsed(*doc.data, tool, std::move(parsed), ai.ai_frame, *clock);
  if (!report) return fail(std::move(report.error()));
  const std::string root_key = fmt::format("{}:root", import_source_info(tool).tag);
  for (const Entry& e : doc.data->entries) {
    if (e.source_key == root_key && e.kind == EntryKind::Folder) {
      nav.expanded.insert(e.id);
      nav.selected = e.id;
      break;
    }
  }
  doc.dirty = true;
  std::string summary = import_summary(*report);
  set_status(fmt::format("Import {} : {}", import_source_info(tool).menu_name, summary), StatusKind::Info);
  return summary;
}

Result<std::string> App::import_sessions(ImportSource tool, std::string_view path_text) {
  if (!doc.data) return fail("Coffre verrouillé");
  return apply_import_result(tool, parse_import(tool, path_text));
}

std::string App::import_path(ImportSource tool) {
  const std::string label(import_source_info(tool).menu_name);
  auto it = nav.import_paths.find(label);
  if (it == nav.import_paths.end()) it = nav.import_paths.emplace(label, default_import_path(tool)).first;
  return it->second;
}

void App::show_import_dialog() {
  ExtImportState& st = dialogs.ext_import;
  const std::optional<ImportSource> tool = st.open_tool();
  if (!tool) return;
  const std::string label(import_source_info(*tool).menu_name);

  // A parse that ended since the last frame: its records are applied now.
  if (st.job) {
    auto parsed = st.job->rx.try_recv();
    if (parsed || parsed.error() == RecvError::Disconnected) {
      ImportSource job_tool = st.job->tool;
      st.job.reset();
      Result<std::string> outcome =
          parsed ? apply_import_result(job_tool, std::move(*parsed)) : fail("Lecture impossible : import interrompu");
      st.result = outcome ? ImportResultLine{std::move(*outcome), false} : ImportResultLine{std::move(outcome.error()), true};
    }
  }
  // A path chosen with "Parcourir…" in an earlier frame.
  if (st.pick) {
    PickPoll poll = poll_file_pick(*st.pick, *clock);
    if (poll.state != PickPoll::State::Pending) st.pick.reset();
    if (poll.state == PickPoll::State::Chosen) {
      nav.import_paths[label] = poll.path;
      st.result.reset();
    }
    if (poll.state == PickPoll::State::Failed) set_status(poll.message, StatusKind::Error);
  }

  std::string path = import_path(*tool);
  const ExtImportAnswer a = show_ext_import_dialog(*tool, path, st.result, st.job.has_value(), drawn.ui_elements);
  nav.import_paths[label] = path;

  if (a.browse && !st.pick) {
    std::weak_ptr<Waker> w = waker;
    st.pick = start_file_picker(PickerKind{picker_kind::ImportSource, st.source}, [w] {
      if (auto k = w.lock()) k->request_repaint();
    }, path, picker_folders(xdg_user_dir), *clock);
  }
  if (a.import && !st.job) {
    if (!doc.data) {
      st.result = ImportResultLine{"Coffre verrouillé", true};
    } else {
      Channel<ParseResult> ch = Channel<ParseResult>::unbounded();
      st.job = ImportJob{*tool, std::move(ch.rx)};
      std::weak_ptr<Waker> w = waker;
      std::thread([tx = std::move(ch.tx), t = *tool, text = path, w]() mutable {
        (void)tx.send(parse_import(t, text));
        if (auto k = w.lock()) k->request_repaint();
      }).detach();
    }
  }
  if (!a.keep_open) {
    st.source = 255;
    st.result.reset();
    // A parse still running finds its channel closed; nothing of it is applied.
    st.job.reset();
  }
}

}  // namespace calv
