/*
 * Turns a picker kind and the text of a field into a request, runs a chooser for it on a detached
 * thread and lets the frame poll for the answer. picker_spec gives the fixed part of a request and
 * build_picker_request adds the start folder and name. start_file_picker moves the finished
 * request into the thread, which sends one PickResult through a channel and then asks for a
 * repaint. poll_file_pick reads that channel and tells a choice, a cancel and a failure apart. The
 * channel is the only link between the thread and the FilePick.
 */
#include "ui/picker.hpp"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/run_output.hpp"
#include "base/utf8.hpp"

namespace calv {

namespace fs = std::filesystem;

namespace {

PickerFilter filter(std::string_view label, std::initializer_list<std::string_view> ext) {
  PickerFilter f{std::string(label), {}};
  for (auto e : ext) f.extensions.emplace_back(e);
  return f;
}

std::string_view trim(std::string_view s) {
  const char* ws = " \t\n\r\f\v";
  auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  auto b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

PickerSpec picker_spec(PickerKind k) {
  using S = PickerSelection;
  using P = StartPlace;
  const auto json = filter("Fichier JSON", {"json", "JSON"});
  const auto backup = filter("Sauvegarde Calvanesse", {"calvanesse", "json"});
  switch (k.kind) {
    case 0: return {"Choisir la clé privée SSH", P::SshFolder, std::nullopt, S::OneFile};
    case 1: return {"Choisir le dossier des journaux", P::Home, std::nullopt, S::OneFolder};
    case 2: {
      PickerSpec s{"Choisir les sessions à importer", P::Downloads, std::nullopt, S::OneFile};
      // The sub value is a place in kImportSources, so reordering that list means reordering these
      // cases: 3 is PuTTY and 4 is Remmina, both read from a folder, and 5 is OpenSSH, whose file
      // has no extension to filter on.
      switch (k.sub) {
        case 0: s.filter = filter("Export CSV", {"csv", "CSV"}); break;
        case 1: s.filter = filter("Connexions mRemoteNG", {"xml", "XML"}); break;
        case 2: s.filter = filter("Sessions MobaXterm", {"mxtsessions", "ini", "INI"}); break;
        case 3:
        case 4: s.selection = S::OneFolder; break;
        case 5: break;
        case 6:
          s.filter = filter("Bureau à distance", {"rdp", "RDP"});
          s.selection = S::SeveralFiles;
          break;
        default: break;
      }
      return s;
    }
    case 3: return {"Choisir le fichier à importer", P::Documents, json, S::OneFile};
    case 4: return {"Enregistrer l'export sous", P::Documents, json, S::SaveAs};
    case 5: return {"Choisir le client SSH", P::UsrBin, std::nullopt, S::OneFile};
    case 6: return {"Choisir la visionneuse VNC", P::UsrBin, std::nullopt, S::OneFile};
    case 7: return {"Choisir le programme RustDesk", P::UsrBin, std::nullopt, S::OneFile};
    case 8: return {"Fichiers à envoyer sur le serveur", P::Home, std::nullopt, S::SeveralFiles};
    case 9: return {"Enregistrer l'export sous", P::Documents, backup, S::SaveAs};
    case 10: return {"Choisir la sauvegarde Calvanesse", P::Documents, backup, S::OneFile};
    case 11: return {"Choisir le dossier de sauvegarde", P::Home, std::nullopt, S::OneFolder};
    // An unknown kind still gets a usable request: one file, no filter, starting at the home
    // folder.
    default: return {"Choisir un fichier", P::Home, std::nullopt, S::OneFile};
  }
}

// A folder that cannot be found stays empty; is_dir rejects an empty path, so build_picker_request
// then sets no start folder from it.
PickerFolders picker_folders(const std::function<std::string(std::string_view)>& user_dir) {
  PickerFolders f;
  if (const char* h = std::getenv("HOME")) f.home = h;
  if (user_dir) {
    f.downloads = user_dir("DOWNLOAD");
    f.documents = user_dir("DOCUMENTS");
  }
  return f;
}

PickerRequest build_picker_request(PickerKind kind, std::string_view field_text,
                                   const PickerFolders& folders) {
  const PickerSpec spec = picker_spec(kind);
  PickerRequest rq;
  rq.title = spec.title;
  rq.filter = spec.filter;
  rq.selection = spec.selection;
  // Without a ';' find returns npos and the whole text is kept. With "/a/x.txt; /a/y.txt" the
  // first path is "/a/x.txt".
  const std::string_view first = trim(field_text.substr(0, field_text.find(';')));
  const fs::path path{std::string(first)};
  std::optional<fs::path> start;
  // A folder is used as it is, a file or a name not created yet gives its parent. A bare "x.json"
  // has an empty parent, so the kind's own place is tried instead.
  if (!first.empty() && is_dir(path)) {
    start = path;
  } else if (!first.empty() && is_dir(path.parent_path())) {
    start = path.parent_path();
  } else {
    fs::path place;
    switch (spec.start) {
      case StartPlace::SshFolder:
        if (!folders.home.empty()) place = fs::path(folders.home) / ".ssh";
        break;
      case StartPlace::Home: place = folders.home; break;
      case StartPlace::Downloads: place = folders.downloads; break;
      case StartPlace::Documents: place = folders.documents; break;
      case StartPlace::UsrBin: place = "/usr/bin"; break;
      case StartPlace::None: break;
    }
    if (is_dir(place)) start = place;
  }
  const bool save = spec.selection == PickerSelection::SaveAs;
  // The trailing slash makes zenity open inside the folder rather than select it in its parent.
  // Save kinds go without, since zenity_arguments puts its own slash between folder and name.
  if (start) rq.start_folder = save ? start->string() : fmt::format("{}/", start->string());
  std::optional<std::string> name;
  if (!first.empty()) {
    fs::path last = path.filename();
    std::string n = last.string();
    // A path ending in a slash has an empty file name, so it suggests nothing.
    if (!n.empty() && n != "." && n != ".." && n != "/") name = sanitize_utf8(n);
  }
  // Other kinds can carry a name as well, but zenity_arguments reads it only when saving.
  if (save) rq.suggested_name = name ? *name : std::string(kDefaultExportName);
  else rq.suggested_name = name;
  return rq;
}

std::vector<std::string> zenity_arguments(const PickerRequest& rq) {
  std::vector<std::string> a{"--file-selection", fmt::format("--title={}", rq.title)};
  const bool save = rq.selection == PickerSelection::SaveAs;
  if (save) {
    a.push_back("--save");
    a.push_back("--confirm-overwrite");
    // zenity takes the folder and the suggested name as one path.
    std::string name = rq.suggested_name.value_or(std::string(kDefaultExportName));
    a.push_back(rq.start_folder ? fmt::format("--filename={}/{}", *rq.start_folder, name)
                                : fmt::format("--filename={}", name));
  } else if (rq.start_folder) {
    a.push_back(fmt::format("--filename={}", *rq.start_folder));
  }
  if (rq.selection == PickerSelection::OneFolder) a.push_back("--directory");
  if (rq.selection == PickerSelection::SeveralFiles) {
    a.push_back("--multiple");
    // The separator is a real newline, which run_zenity splits on; zenity's default '|' could also
    // occur in a file name.
    a.push_back("--separator=\n");
  }
  if (rq.filter) {
    std::string patterns;
    for (const auto& e : rq.filter->extensions) {
      if (!patterns.empty()) patterns += ' ';
      patterns += fmt::format("*.{}", e);
    }
    // Label and patterns share one argument, for example "Export CSV | *.csv *.CSV".
    a.push_back(fmt::format("--file-filter={} | {}", rq.filter->label, patterns));
  }
  return a;
}

PickResult run_zenity(const PickerRequest& rq) {
  SpawnOptions o;
  o.argv = {"zenity"};
  for (auto& s : zenity_arguments(rq)) o.argv.push_back(std::move(s));
  o.in = Stdio::null();
  o.out = Stdio::pipe();
  // The error stream is captured because the exit code alone cannot tell a cancel from a missing
  // display.
  o.err = Stdio::pipe();
  auto out = run_output(std::move(o));
  if (!out) return PickResult{std::nullopt, true};  // zenity is not installed
  // 1 is a cancel; anything else but success is a chooser that could not be shown.
  // 1 is also what zenity answers when it cannot reach the display.
  if (!out->status.success()) {
    const bool no_display = out->err.find("cannot open display") != std::string::npos;
    return PickResult{std::nullopt, out->status.code != 1 || no_display};
  }
  std::string text = sanitize_utf8(out->out);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Success without a path is reported as an empty result, which poll_file_pick then judges by the
  // time elapsed.
  if (text.empty()) return PickResult{};
  if (rq.selection == PickerSelection::SeveralFiles) {
    std::string joined;
    std::size_t pos = 0;
    // "/a/x\n/a/y" becomes "/a/x; /a/y", the form whose first path build_picker_request picks out
    // again. Empty lines are skipped.
    while (pos <= text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::string_view one = std::string_view(text).substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
      if (!one.empty()) {
        if (!joined.empty()) joined += "; ";
        joined += one;
      }
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
    return PickResult{joined, false};
  }
  return PickResult{text, false};
}

PickResult run_native_chooser(const PickerRequest& rq) {
  // Any result from the portal is final, a cancel included, so the user is not shown a second
  // chooser after closing the first.
  if (auto portal = run_portal(rq)) return *portal;
  return run_zenity(rq);
}

FilePick start_file_picker(PickerKind kind, RepaintFn repaint, std::string_view field_text,
                           const PickerFolders& folders, const Clock& clock, ChooserFn chooser) {
  // The request is built before the thread starts because field_text is only a view and the
  // detached thread may outlive the caller's text.
  PickerRequest rq = build_picker_request(kind, field_text, folders);
  auto ch = Channel<PickResult>::unbounded();
  // A thread that cannot be started throws, which ends the process: the program cannot go on
  // without threads.
  std::thread([tx = std::move(ch.tx), rq = std::move(rq), repaint = std::move(repaint),
               chooser = std::move(chooser)]() mutable {
    PickResult r = chooser ? chooser(rq) : run_native_chooser(rq);
    (void)tx.send(std::move(r));  // a receiver gone drops the result
    // This runs on the chooser thread, after the send, so the frame it triggers can already find
    // the result.
    if (repaint) repaint();
  }).detach();
  return FilePick{std::move(ch.rx), clock.now_mono(), kind};
}

// The result leaves the channel with the first answer that is not Pending, so the caller should
// stop polling this pick then.
PickPoll poll_file_pick(FilePick& pick, const Clock& clock) {
  PickPoll p;
  auto r = pick.rx.try_recv();
  // Only an empty channel means the chooser is still open; another error means no result will come
  // and is handled like an empty one.
  if (!r && r.error() == RecvError::Empty) return p;
  if (r && r->path) {
    p.state = PickPoll::State::Chosen;
    p.path = *r->path;
    return p;
  }
  // The time runs up to this poll, not to the moment the chooser ended. An empty end seen after
  // 120 ms is Failed, one seen after 400 ms or more is Cancelled unless it was reported
  // unavailable.
  const bool quick = clock.now_mono() - pick.started < std::chrono::milliseconds(400);
  if ((r && r->unavailable) || quick) {
    p.state = PickPoll::State::Failed;
    p.message = std::string(kPickerFailedMessage);
  } else {
    p.state = PickPoll::State::Cancelled;
  }
  return p;
}

}  // namespace calv
