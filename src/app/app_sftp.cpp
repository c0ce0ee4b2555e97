// The file-transfer side panel of an SSH session: opening it with the session's own
// destination and credentials, its per-frame step, the chooser of files to upload, and its
// drawing inside the session pane.
#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/open_with.hpp"
#include "app/sftp/sftp_panel.hpp"
#include "askpass/askpass_server.hpp"
#include "launch/ssh_command.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

// The chooser returns several files joined by "; ".
std::vector<std::string> split_chosen_paths(std::string_view joined) {
  // With "/a/x; /a/y" the first pass finds the separator at 4, keeps "/a/x" and drops 6
  // characters. The second finds none, so substr returns the whole rest, "/a/y", and the loop
  // ends.
  std::vector<std::string> out;
  while (!joined.empty()) {
    const std::size_t at = joined.find("; ");
    std::string_view one = joined.substr(0, at);
    if (!one.empty()) out.emplace_back(one);
    if (at == std::string_view::npos) break;
    joined.remove_prefix(at + 2);
  }
  return out;
}

}  // namespace

// Builds the panel completely before touching the map, so a failed start leaves a panel already
// open for this session in place.
void App::open_sftp_panel(std::uint64_t id) {
  Session* session = find_session(id);
  if (!session || !doc.data) return;
  const Entry* stored = session->entry_id ? doc.entries.find(*doc.data, session->entry_id) : nullptr;
  // The entry in the data file wins over the session's copy, so edits made since the session
  // opened apply here. It is copied, so the key file set below stays out of the stored entry.
  Entry entry = stored ? *stored : session->entry;
  if (entry.kind != EntryKind::Ssh) return;
  ResolvedCredentials creds = resolve_credentials(*doc.data, entry);
  ResolvedSshKey key = resolve_ssh_key(*doc.data, entry);
  entry.key_file = key.key_file;

  auto args = sftp_command_args(entry, creds.username);
  Result<SftpSession> started = args ? SftpSession::start(*args, askpass_env(id | kAskpassSftpBit))
                                     : Result<SftpSession>(std::unexpected(args.error()));
  if (!started) {
    set_status(fmt::format("Transfert de fichiers impossible : {}", started.error()), StatusKind::Error);
    return;
  }
  // Takes up the folder poll_sftp_panels last remembered for this entry; a session with entry id 0
  // has none.
  if (auto dir = nav.sftp_dirs.find(session->entry_id); session->entry_id && dir != nav.sftp_dirs.end())
    started->cd(dir->second);
  started->askpass = AskpassSecrets::make(creds.password, key.passphrase);
  // emplace does nothing when the key exists, so the old panel has to go first.
  sftp.sftp_panels.erase(id);
  sftp.sftp_panels.emplace(id, std::move(*started));
}

bool App::close_sftp_panel(std::uint64_t id) {
  auto it = sftp.sftp_panels.find(id);
  if (it == sftp.sftp_panels.end()) return false;
  it->second.close();
  sftp.sftp_panels.erase(it);
  return true;
}

// The session id travels in the picker kind, and poll_sftp_panels reads it back to find the panel.
void App::choose_sftp_upload(std::uint64_t id) {
  if (!sftp.sftp_panels.count(id)) return;
  // Held weakly: if the waker is gone when the chooser calls back, nothing happens.
  std::weak_ptr<Waker> w = waker;
  auto repaint = [w] {
    if (auto s = w.lock()) s->request_repaint();
  };
  const PickerFolders folders = picker_folders([](std::string_view k) { return xdg_user_dir(k); });
  sftp.upload_pick = start_file_picker(PickerKind{picker_kind::UploadFiles, 0, id}, repaint, "", folders, *clock);
}

void App::poll_sftp_panels(ShellFrame& frame) {
  if (sftp.upload_pick) {
    PickPoll r = poll_file_pick(*sftp.upload_pick, *clock);
    if (r.state != PickPoll::State::Pending) {
      // Read before the reset, which destroys the pick holding it.
      const std::uint64_t target = sftp.upload_pick->kind.target;
      sftp.upload_pick.reset();
      if (r.state == PickPoll::State::Failed) {
        set_status(r.message, StatusKind::Error);
      } else if (r.state == PickPoll::State::Chosen) {
        // The panel may have been closed while the chooser was open; the chosen files are then
        // dropped.
        if (auto it = sftp.sftp_panels.find(target); it != sftp.sftp_panels.end())
          for (const std::string& path : split_chosen_paths(r.path)) it->second.put(path);
      }
    }
  }
  bool busy = false;
  // No increment here: erase already returns the next element, and only the kept panels advance.
  for (auto it = sftp.sftp_panels.begin(); it != sftp.sftp_panels.end();) {
    const Session* session = find_session(it->first);
    if (!session) {
      // The session closed: its panel goes with it.
      it->second.close();
      it = sftp.sftp_panels.erase(it);
      continue;
    }
    SftpSession& s = it->second;
    s.poll();
    // An empty folder never overwrites the remembered one.
    if (session->entry_id && !s.cwd.empty()) {
      std::string& remembered = nav.sftp_dirs[session->entry_id];
      if (remembered != s.cwd) remembered = s.cwd;
    }
    busy = busy || s.busy();
    ++it;
  }
  if (busy) frame.request_repaint_within(std::chrono::milliseconds(100));
}

// Returns false when the session has no panel, with nothing drawn.
bool App::draw_sftp_panel(std::uint64_t id, Rect rect, std::vector<Action>& actions) {
  auto it = sftp.sftp_panels.find(id);
  if (it == sftp.sftp_panels.end()) return false;
  sftp_panel(rect, id, it->second, drawn.ui_elements, actions, {});
  return true;
}

void App::open_downloads_folder() { open_with_xdg_open(xdg_user_dir("DOWNLOAD")); }

}  // namespace calv
