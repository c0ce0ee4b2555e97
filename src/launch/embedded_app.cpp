/*
 * Starts an outside program, finds its X11 window and keeps that window inside a container window
 * of the application. The starters spawn the process and hand an EmbeddedApp back; repeated poll()
 * calls then search for the window, embed it and notice the end. Web pages and the VNC viewer are
 * followed by process id, RustDesk by window title and by its log files, and the presence of a
 * title pattern selects between the two in both poll() and close(). Rectangles may arrive before
 * the window exists: set_rect() remembers the last one and found_window() applies it. close()
 * takes effect once, and the destructor calls it if nobody did.
 */
#include "launch/embedded_app.hpp"

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "launch/graphical_starters.hpp"
#include "launch/program_probes.hpp"
#include "launch/rustdesk_launch.hpp"
#include "launch/temp_dir.hpp"
#include "model/helpers.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kClosedMark = "Connection closed: ";
// The end of a RustDesk session window's title; start_rustdesk pairs it with a prefix made from
// the id.
constexpr std::string_view kRustDeskTitleSuffix = "- Remote Desktop - RustDesk";

TermStatus text_status(std::string text) { return TermStatus{TermStatus::Kind::Text, std::move(text)}; }

// 8 bytes of the system's random source as 16 lower-case hexadecimal digits.
std::string session_key() {
  std::uint64_t v = 0;
  auto* p = reinterpret_cast<unsigned char*>(&v);
  std::size_t got = 0;
  while (got < sizeof v) {
    // The call may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at `got` until all 8 bytes are filled.
    const ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: the clock still tells two sessions apart.
      v ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      break;
    }
  }
  return fmt::format("{:016x}", v);
}

// The bytes of a file, or nullopt when it cannot be read.
std::optional<std::string> read_file_bytes(const std::string& path) {
  // An empty file gives an empty string, so nullopt stays reserved for a file that could not be
  // opened or read.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

// Opening at the end makes the first position the file's size. A file that cannot be opened counts
// as 0, so a log created later is read from its first byte.
std::uint64_t file_length(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const auto end = in.tellg();
  return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

// Asks a window that survived its close request back onto the desktop after 2 seconds.
void embedded_close_thread(std::uint32_t window) {
  // The thread holds only the window's number, so it may outlive the EmbeddedApp that started it.
  std::thread([window] {
    std::this_thread::sleep_for(2s);
    if (x11_window_exists(window)) x11_map_managed(window);
  }).detach();
}

}  // namespace

// ---- The record ------------------------------------------------------------------------

EmbeddedApp::EmbeddedApp(Child child, std::optional<std::string> window_class, std::string label, const Clock& clock)
    : clock_(&clock),
      child_(std::move(child)),
      status_(text_status(fmt::format("Démarrage de {}…", label))),
      window_class_(std::move(window_class)),
      started_(clock.now_mono()),
      waiting_since_(started_),
      last_log_check_(started_),
      label_(std::move(label)) {}

// Passing false sends the removal of the folders to a thread of its own, so the destructor does
// not wait for it.
EmbeddedApp::~EmbeddedApp() {
  if (!closed_) close(false);
}

// The first ending wins: when close() runs after the program stopped by itself, the earlier reason
// stays on display.
void EmbeddedApp::end(std::string text) {
  if (!status_.ended()) status_ = TermStatus{TermStatus::Kind::Ended, std::move(text)};
}

// The container is created once and reused if the program later shows another window. A failed
// creation leaves it unset, so the next poll tries again.
bool EmbeddedApp::ensure_container(std::uint32_t main_window) {
  if (container_) return true;
  container_ = x11_create_child_window(main_window);
  if (container_) parent_ = main_window;
  return container_.has_value();
}

// Requires an existing container; both callers go through ensure_container first. Forgetting the
// last placement makes the next one reach the new window even if the rectangle has not changed.
void EmbeddedApp::found_window(std::uint32_t window) {
  x11_embed_window(window, *container_);
  window_ = window;
  last_placement_.reset();
  focus_wanted_ = true;
  // The tab's rectangle may have been given while the window was awaited.
  if (requested_ && *requested_) set_rect(**requested_);
}

void EmbeddedApp::poll(std::optional<std::uint32_t> main_window) {
  if (closed_ || status_.ended()) return;
  if (title_pattern_) {
    poll_titled(main_window);
  } else {
    poll_by_pid(main_window);
  }
}

void EmbeddedApp::read_logs() {
  // The files are read whole, so this is limited to once a second however often poll() runs.
  if (log_watch_.empty() || clock_->now_mono() - last_log_check_ < 1s) return;
  last_log_check_ = clock_->now_mono();
  for (LogWatch& w : log_watch_) {
    std::optional<std::string> bytes = read_file_bytes(w.path);
    if (!bytes) continue;
    // A file shorter than what was read was rotated: read it again from its start.
    const std::string_view fresh =
        bytes->size() < w.read ? std::string_view(*bytes) : std::string_view(*bytes).substr(w.read);
    // The new length is stored whether or not an error is found, so the same line is not reported
    // twice.
    w.read = bytes->size();
    // If several logs hold an error, the last one in the list sets both the status and the pending
    // error.
    if (std::optional<EmbeddedError> error = rustdesk_log_error(sanitize_utf8(fresh))) {
      status_ = text_status(error->message);
      pending_error_ = std::move(error);
    }
  }
}

void EmbeddedApp::poll_titled(std::optional<std::uint32_t> main_window) {
  read_logs();
  // The result has two layers: whether the query worked, then an exit status that is empty while
  // the process runs. Here an exit alone does not end the session, because the window is
  // recognised by its title and not by this process.
  auto exited = child_.try_wait();
  const bool child_ended = exited && *exited;
  if (window_) {
    // Once a window has been found, its disappearance ends the session; poll_by_pid instead waits
    // for another window as long as its process lives.
    if (x11_window_exists(*window_)) return;
    window_.reset();
    if (container_) x11_place_window(*container_, 0, 0, 0, 0, false);
    end("Session RustDesk terminée");
    return;
  }
  if (!main_window || !ensure_container(*main_window)) return;
  if (std::optional<XWindow> w = x11_find_window(title_pattern_->first, title_pattern_->second)) {
    found_window(*w);
    // While an error from the log has not been taken, its message stays in place of the active
    // status.
    if (!pending_error_) status_ = TermStatus{TermStatus::Kind::Active, {}};
    return;
  }
  const auto waited = clock_->now_mono() - waiting_since_;
  // Giving up needs both conditions. At 45 seconds with the started process still running, the
  // wait goes on and only the hint below is shown.
  if (waited > 40s && child_ended) {
    end("La fenêtre de RustDesk ne s'est pas ouverte");
  } else if (waited > 8s) {
    status_ = text_status("En attente de RustDesk… (une fenêtre de RustDesk demande peut-être une confirmation)");
  }
}

// Here the process decides: its exit ends the session, whatever its window does. Temporary folders
// are left to close().
void EmbeddedApp::poll_by_pid(std::optional<std::uint32_t> main_window) {
  auto exited = child_.try_wait();
  if (exited && *exited) {
    const ExitStatus st = **exited;
    window_.reset();
    if (container_) x11_place_window(*container_, 0, 0, 0, 0, false);
    remove_temp_files();
    // Only a normal exit with a non-zero code is reported with its number; an end by signal gives
    // the plain text.
    end(st.exited() && st.code != 0 ? fmt::format("Le client s'est arrêté (code {})", st.code)
                                    : std::string("Session terminée"));
    return;
  }
  // A program may close one window and open another, so a lost window puts the session back to
  // waiting, and the search below runs in the same call.
  if (window_) {
    if (x11_window_exists(*window_)) return;
    window_.reset();
    last_placement_.reset();
    status_ = text_status("En attente de la fenêtre…");
  }
  if (!main_window || !ensure_container(*main_window)) return;
  const pid_t pid = child_.pid();
  if (pid > 0) {
    const std::uint32_t pids[] = {static_cast<std::uint32_t>(pid)};
    std::optional<std::string_view> klass;
    // With a class, the search is narrowed to windows of that class; without one, the process id
    // alone is given.
    if (window_class_) klass = *window_class_;
    if (std::optional<XWindow> w = x11_windows_of_pid(pids, klass)) {
      found_window(*w);
      status_ = TermStatus{TermStatus::Kind::Active, {}};
      remove_temp_files();
      return;
    }
  }
  // This only changes the text: no time limit ends the wait while the process runs.
  if (clock_->now_mono() - waiting_since_ > 20s)
    status_ = text_status(fmt::format("En attente de {}… (une fenêtre de confirmation est peut-être ouverte)", label_));
}

// The container carries the position and the program's window fills it from its corner. For a
// rectangle at 200,40 of 800 × 600, the container goes to 200,40 and the window to 0,0, both 800 ×
// 600. When hiding, only the container is changed, so the window keeps its size.
void EmbeddedApp::sync_geometry(EmbeddedPlacement p) {
  if (!window_ || !container_) return;
  if (last_placement_ == p) return;
  const EmbeddedRect& r = p.rect;
  x11_place_window(*container_, r.x, r.y, r.width, r.height, p.visible);
  if (p.visible) x11_place_window(*window_, 0, 0, r.width, r.height, true);
  last_placement_ = p;
}

void EmbeddedApp::set_rect(std::optional<EmbeddedRect> rect) {
  // Stored before the window test, so that found_window can apply a rectangle that came early.
  requested_ = rect;
  if (!window_) return;
  if (!rect) {
    sync_geometry(EmbeddedPlacement{});
    return;
  }
  sync_geometry(EmbeddedPlacement{*rect, true});
  // Focus is given once per found or moved window; asking on each call would keep taking the
  // keyboard from the rest of the application.
  if (focus_wanted_) {
    x11_set_focus(*window_);
    focus_wanted_ = false;
  }
}

void EmbeddedApp::hide() {
  if (!window_) return;
  // Assigning an empty inner optional leaves the outer one set, which means "hidden" and not
  // "nothing requested yet".
  requested_ = std::optional<EmbeddedRect>();
  sync_geometry(EmbeddedPlacement{});
}

void EmbeddedApp::remove_temp_files() {
  for (const std::string& f : temp_files_) ::unlink(f.c_str());
  temp_files_.clear();
}

void EmbeddedApp::move_container(std::uint32_t parent) {
  if (!container_ || parent_ == parent) return;
  x11_move_to_parent(*container_, parent);
  parent_ = parent;
  // Without this, an unchanged rectangle would equal the last placement and sync_geometry would
  // skip it, leaving the container unplaced in its new parent.
  last_placement_.reset();
  focus_wanted_ = true;
}

// The order matters: the program is ended or its window released first, then the container is
// destroyed, and the folders go last because a running browser still writes to its profile.
void EmbeddedApp::close(bool program_exit) {
  if (closed_) return;
  closed_ = true;
  if (container_) x11_place_window(*container_, 0, 0, 0, 0, false);
  if (!title_pattern_) {
    window_.reset();
    // A process that has already ended is collected by this query, so it is neither killed nor
    // waited for again.
    auto exited = child_.try_wait();
    if (!(exited && *exited)) {
      child_.kill(SIGKILL);
      child_.stdin_pipe().reset();
      (void)child_.wait();
    }
  } else {
    if (window_) {
      // Destroying an X11 window destroys its children too, so RustDesk's window must leave the
      // container before that is destroyed below. It can then answer the close request itself, or
      // be shown on the desktop by the delayed thread.
      x11_unmap_to_root(*window_);
      x11_close_window(*window_);
      embedded_close_thread(*window_);
    }
    window_.reset();
    // RustDesk is not killed: its window was asked to close; the reaper collects it.
    (void)child_.try_wait();
    child_.detach();
  }
  if (container_) x11_destroy_window(*container_);
  container_.reset();
  remove_temp_files();
  std::vector<std::string> folders = std::move(temp_folders_);
  temp_folders_.clear();
  if (!folders.empty()) {
    // A detached thread would end with the process, so on exit the removal runs here and close()
    // blocks until it is done or the rounds run out.
    if (program_exit) {
      remove_folders_patiently(folders);
    } else {
      // The thread takes over the list itself, since this object may be gone before the removal
      // ends.
      std::thread([folders = std::move(folders)] { remove_folders_patiently(folders); }).detach();
    }
  }
  end("Session fermée");
}

// Each round sleeps first, which gives a program just killed time to let go of its files. The
// pauses add up to at most 5 seconds (20 × 250 ms), and folders that still resist are left without
// an error.
void remove_folders_patiently(const std::vector<std::string>& folders) {
  for (int round = 0; round < 20; ++round) {
    std::this_thread::sleep_for(250ms);
    bool all_gone = true;
    for (const std::string& f : folders) {
      if (!remove_path_nofollow(f)) {
        all_gone = false;
        break;
      }
    }
    if (all_gone) return;
  }
}

// ---- RustDesk's log ----------------------------------------------------------------------

std::optional<EmbeddedError> rustdesk_log_error(std::string_view fresh) {
  // Searching from the end picks the newest closing when the fresh part holds several.
  const std::size_t at = fresh.rfind(kClosedMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = fresh.substr(at + kClosedMark.size());
  // Without a newline the whole rest is the line. "Connection closed: Wrong Password\r\n" gives
  // the reason "Wrong Password".
  std::string_view line = rest.substr(0, rest.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string reason(trim_white(line));
  // The login texts are searched in everything from the mark onward, not just on its line, and
  // they are tested before the narrower reasons below.
  const std::string_view tail = fresh.substr(at);
  if (tail.find("requires users to log in") != std::string_view::npos ||
      tail.find("Login required") != std::string_view::npos)
    return EmbeddedError{
        "Connexion refusée par le serveur public de RustDesk : il exige désormais d'être connecté à un compte "
        "RustDesk (gratuit, avec Google, GitHub…). Ouvrez RustDesk › Paramètres › Compte › Se connecter, puis "
        "relancez la session ; ou utilisez votre propre serveur RustDesk.",
        true};
  if (reason.find("offline or does not exist") != std::string::npos)
    return EmbeddedError{
        "RustDesk : l'appareil distant est éteint, hors ligne, ou cet ID n'existe pas. Vérifiez l'ID et que "
        "RustDesk est ouvert sur l'autre poste.",
        false};
  std::string lower = reason;
  // Only this copy is lowered, so "Wrong Password" matches "password" while the message shows the
  // reason as it was written.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower.find("password") != std::string::npos)
    return EmbeddedError{fmt::format("RustDesk : mot de passe refusé ({}). Vérifiez le mot de passe permanent de "
                                     "l'entrée, ou laissez-le vide pour saisir le code à usage unique.",
                                     reason),
                         false};
  return EmbeddedError{fmt::format("RustDesk : connexion fermée ({})", reason), false};
}

// The paths are not checked for existence; read_logs passes over those it cannot read. With both
// variables set, the list holds six paths.
std::vector<std::string> rustdesk_log_files() {
  std::vector<std::string> out;
  if (const char* appdata = std::getenv("APPDATA")) {
    const std::string l = fmt::format("{}/RustDesk/log", appdata);
    out.push_back(l + "/flutter_ffi/rustdesk_rCURRENT.log");
    out.push_back(l + "/rustdesk_rCURRENT.log");
  }
  if (const char* home = std::getenv("HOME")) {
    for (const std::string& d : {fmt::format("{}/.local/share/logs/RustDesk", home),
                                 fmt::format("{}/.var/app/com.rustdesk.RustDesk/data/logs/RustDesk", home)}) {
      out.push_back(d + "/flutter_ffi/rustdesk_rCURRENT.log");
      out.push_back(d + "/rustdesk_rCURRENT.log");
    }
  }
  return out;
}

// An empty password leaves the option out altogether and does not pass an empty argument.
std::vector<std::string> rustdesk_args(std::string_view id, std::string_view password) {
  std::vector<std::string> out{"--connect", std::string(id)};
  if (!password.empty()) {
    out.emplace_back("--password");
    out.emplace_back(password);
  }
  return out;
}

std::vector<std::string> web_browser_args(std::string_view url, std::string_view profile, std::string_view window_class,
                                          std::int32_t width, std::int32_t height) {
  // A profile of its own keeps Chromium from handing the page to a browser already running, whose
  // process id would not be the child's. The X11 platform is forced because the embedding works on
  // X11 windows. A tab of 320 × 900 gives "--window-size=400,900".
  return {fmt::format("--app={}", url),
          fmt::format("--user-data-dir={}", profile),
          fmt::format("--class={}", window_class),
          fmt::format("--window-size={},{}", std::max(width, 400), std::max(height, 300)),
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-sync",
          "--new-window",
          "--password-store=basic",
          "--ozone-platform=x11"};
}

// ---- Starters --------------------------------------------------------------------------

namespace {

SpawnOptions quiet(std::vector<std::string> argv) {
  SpawnOptions o;
  o.argv = std::move(argv);
  o.in = Stdio::null();
  o.out = Stdio::null();
  o.err = Stdio::null();
  return o;
}

}  // namespace

// There are three outcomes: a session, an error text, or a success holding nothing when PATH is
// unset or no suitable browser is found in it, which lets the caller tell a missing browser from a
// failed start.
Result<std::optional<SessionKind>> start_web_session(std::string_view url, std::int32_t width, std::int32_t height) {
  if (!url.starts_with("http://") && !url.starts_with("https://"))
    return fail("Adresse non prise en charge (http ou https uniquement)");
  const char* path = std::getenv("PATH");
  std::optional<std::string> browser = path ? find_chromium_browser(path) : std::nullopt;
  if (!browser) return std::optional<SessionKind>();
  auto temp = app_temp_dir();
  if (!temp) return fail(fmt::format("Lancement du navigateur impossible : {}", temp.error()));
  // The same key names the profile folder and the window class, so two pages open at once share
  // neither.
  const std::string key = session_key();
  const std::string profile = fmt::format("{}/web-{}", *temp, key);
  const std::string klass = fmt::format("zvweb{}", key);
  std::vector<std::string> argv{*browser};
  for (std::string& a : web_browser_args(url, profile, klass, width, height)) argv.push_back(std::move(a));
  auto child = spawn(quiet(std::move(argv)));
  if (!child) return fail(fmt::format("Lancement du navigateur impossible : {}", child.error()));
  auto app = std::make_unique<EmbeddedApp>(std::move(*child), klass, "la page web");
  // Registering the profile here is what makes close() remove it.
  app->add_temp_folder(profile);
  return std::optional<SessionKind>(SessionKind(std::move(app)));
}

// No window class is given, so the viewer's window is looked for by process id alone.
Result<SessionKind> start_external_vnc_viewer(std::string_view viewer, std::string_view target) {
  SpawnOptions o;
  o.argv = {std::string(viewer), std::string(target)};
  auto child = spawn(o);
  if (!child) return fail(fmt::format("Lancement de {} impossible : {}", viewer, child.error()));
  return SessionKind(std::make_unique<EmbeddedApp>(std::move(*child), std::nullopt, "la visionneuse"));
}

Result<SessionKind> start_rustdesk(std::string_view configured, std::string_view id, const SecretString& password) {
  std::optional<RustDeskProgram> rd = find_rustdesk(configured);
  if (!rd)
    return fail(
        "RustDesk est introuvable : installez le paquet .deb de https://rustdesk.com (ou Flatpak), ou indiquez son "
        "programme dans Paramètres › Terminal, VNC et Web");
  std::vector<LogWatch> watch;
  for (std::string& f : rustdesk_log_files()) {
    // The lengths are taken before the program starts, so old errors are not reported as new: with
    // a log of 5000 bytes, reading begins at byte 5000.
    const std::uint64_t length = file_length(f);
    watch.push_back(LogWatch{std::move(f), length});
  }
  std::vector<std::string> argv{rd->program};
  // The leading words must come straight after the program and before the connection arguments.
  argv.insert(argv.end(), rd->leading.begin(), rd->leading.end());
  for (std::string& a : rustdesk_args(id, password.view())) argv.push_back(std::move(a));
  SpawnOptions o = quiet(std::move(argv));
  auto child = spawn(o);
  // The password stood in the argument list: wipe our copy of it.
  for (std::string& a : o.argv) secure_zero(a);
  if (!child) return fail(fmt::format("Lancement de RustDesk impossible : {}", child.error()));
  auto app = std::make_unique<EmbeddedApp>(std::move(*child), std::nullopt, "RustDesk");
  app->set_log_watch(std::move(watch));
  // Setting the pattern also switches this session to the title search and to the closing that
  // does not kill. For the id 123456789 the prefix is "123456789 - ".
  app->set_title_pattern(fmt::format("{} - ", id), std::string(kRustDeskTitleSuffix));
  app->set_status(text_status("Ouverture de RustDesk…"));
  return SessionKind(std::move(app));
}

}  // namespace calv
