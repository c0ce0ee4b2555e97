// The screenshot demonstration mode's set-up in its first frame: the window puts itself
// into the state ZV_SHOT_VIEW names.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/screenshot/screenshot_env.hpp"
#include "launch/session.hpp"  // Session, and start_pty_terminal through its terminal payload
#include "model/demo.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "session/x11/window_grabber.hpp"

namespace calv {
namespace {

// The first entry of the data with this name, if any.
const Entry* entry_named(const std::optional<Data>& data, std::string_view name) {
  if (!data) return nullptr;
  // With duplicate names the earliest in the list wins. The pointer leads into the data's own
  // entries, so use it before that list changes.
  for (const Entry& e : data->entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A session pane of the mosaic: the entry it shows and the shell commands it runs.
struct DemoTerminal {
  std::uint64_t id;
  // Goes into the pane's entry name and host name: 2 gives "Serveur 2" and a host starting with
  // "serveur-2".
  int number;
  EntryKind kind;
  const char* command;
};

// Each command ends in "exec sh", so a live shell stays in the pane after the output instead of
// the terminal ending. The first row's id is also the tab that gets shown.
constexpr DemoTerminal kMosaicTerminals[] = {
    {900, 1, EntryKind::Command, "echo Volet 1; uname -a; exec sh"},
    {901, 2, EntryKind::Ssh, "echo Volet 2; ls -la /etc | head -30; exec sh"},
    {902, 3, EntryKind::Command, "echo Volet 3; df -h; exec sh"},
};

constexpr const char* kTerminalCommand =
    "echo Terminal intégré :; uname -a; echo; ls --color=always /etc | head -40; exec sh";

// A demonstration terminal: the command on a pseudo-terminal under a fixed id, shown under
// `entry`. Nothing when the terminal cannot start (the picture then shows no session).
void start_demo_terminal(App& app, std::uint64_t id, Entry entry, const std::string& command) {
  // The terminal starts before any Session is built, so a failure leaves the session list
  // untouched and only sets the status line.
  auto term = start_pty_terminal(command, app.sessions.term_size, {}, std::nullopt, id, app.waker, *app.clock);
  if (!term) {
    app.set_status(fmt::format("Impossible d'ouvrir {} : {}", entry.name, term.error()), StatusKind::Error);
    return;
  }
  auto s = std::make_unique<Session>();
  s->kind = std::move(*term);
  s->name = entry.name;
  s->target = target_label(entry);
  s->id = id;
  s->opened = now_local_timestamp(*app.clock);
  s->entry_kind = entry.kind;
  // Moved last, because the name, target and kind above are still read from the entry.
  s->entry = std::move(entry);
  app.sessions.sessions.push_back(std::move(s));
}

Entry demo_entry(const App& app, std::string name, EntryKind kind) {
  Entry e;
  e.name = std::move(name);
  e.kind = kind;
  e.created = app.clock->now_unix();
  e.modified = e.created;
  return e;
}

// The demonstration RDP session, opened as a new tab on `target`.
void open_demo_rdp(App& app, std::string name, const ShotTarget& target) {
  Entry e = demo_entry(app, std::move(name), EntryKind::Rdp);
  e.host = target.host;
  e.port = target.port;
  e.username = "exemple";
  e.password = shot_password();
  e.rdp_width = 1920;
  e.rdp_height = 1080;
  // This takes the same path as a real opening, unlike the terminals: the session gets the next
  // free id, and it may wait in the queue for the FreeRDP lookup, so it need not exist yet on
  // return.
  app.open_session(std::move(e), false, std::nullopt);
}

}  // namespace

// Copies the current frame of each session window living outside the interface into the picture,
// at the place of its pane. Sessions without such a container, or whose grab fails, leave the
// picture as it was.
void App::paint_outside_windows(RgbaImage& picture, float ppp) const {
  for (const auto& [id, rect] : mosaic.session_rects) {
    const Session* s = find_session(id);
    if (!s) continue;
    std::optional<XWindow> container;
    if (const RdpSession* rdp = s->rdp()) container = rdp->container();
    else if (const EmbeddedApp* program = s->embedded()) container = program->container();
    if (!container) continue;
    const std::optional<RgbaImage> shown = grab_window_frame(*container);
    if (!shown || !shown->valid()) continue;
    // Pane rectangles are in points and the picture in pixels: 10.4 points at a scale of 1.5 is
    // 15.6, so pixel 16.
    const int left = static_cast<int>(std::lround(rect.left * ppp));
    const int top = static_cast<int>(std::lround(rect.top * ppp));
    // The copy stops at the nearest of the pane's edge, the grabbed frame's edge and the picture's
    // edge. With left 100, a pane ending at 500 and a frame 300 wide, right is 400.
    const int right = std::min({static_cast<int>(std::lround(rect.right * ppp)), left + shown->width, picture.width});
    const int bottom =
        std::min({static_cast<int>(std::lround(rect.bottom * ppp)), top + shown->height, picture.height});
    // A pane starting left of the picture loses its hidden columns: with left -20, x0 is 0 and
    // reading starts at column 20 of the frame.
    const int x0 = std::max(left, 0);
    // Without this test a negative width would turn into a huge unsigned count in the copy below.
    if (right <= x0) continue;
    for (int y = std::max(top, 0); y < bottom; ++y)
      std::copy_n(shown->px(x0 - left, y - top), static_cast<std::size_t>(right - x0) * 4, picture.px(x0, y));
  }
}

void App::screenshot_setup() {
  std::optional<std::string> view = shot_env("ZV_SHOT_VIEW");
  if (!view) return;
  const std::string& v = *view;
  const std::optional<std::string> url = shot_env("ZV_SHOT_URL");

  // The sessions must be in the list before the tab is shown and the layout applied. The RDP
  // session joins the three terminals only when ZV_SHOT_URL is set.
  auto mosaic_sessions = [&] {
    for (const DemoTerminal& t : kMosaicTerminals) {
      Entry e = demo_entry(*this, fmt::format("Serveur {}", t.number), t.kind);
      e.host = fmt::format("serveur-{}.{}", t.number, kDemoDomain);
      start_demo_terminal(*this, t.id, std::move(e), t.command);
    }
    if (url) open_demo_rdp(*this, "Bureau distant", parse_shot_target(*url));
    show_session_tab(kMosaicTerminals[0].id);
    dispatch(act::ApplyLayoutPreset{LayoutPreset::Grid2x2});
  };

  // A name that matches no branch leaves the window as it started.
  if (v == "overview") {
    nav.selected.reset();
  } else if (v == "folder") {
    const Entry* production = entry_named(doc.data, "Production");
    // If the data has no such entry, the selection is cleared rather than kept.
    nav.selected = production ? std::optional(production->id) : std::nullopt;
  } else if (v == "edit") {
    if (nav.selected) dispatch(act::EditEntry{*nav.selected});
  } else if (v == "light") {
    if (doc.data) doc.data->settings.dark = false;
  } else if (v == "view") {
    nav.ribbon_tab = 1;
  } else if (v == "tools") {
    nav.ribbon_tab = 2;
  } else if (v == "help") {
    dialogs.show_shortcuts = true;
  } else if (v == "master") {
    dialogs.master.open = true;
  } else if (v == "assign") {
    open_assign_credentials(std::nullopt);
  } else if (v == "prompt") {
    // Called directly, without needs_credential_prompt, so the prompt shows whatever the settings
    // say about missing credentials.
    if (const Entry* e = entry_named(doc.data, "Poste de recette")) ask_credentials(*e, true, {}, false, 0);
  } else if (v == "rustdesk_alert") {
    dialogs.rustdesk_login = RustdeskLogin{0, "Comptoir"};
  } else if (v == "settings") {
    settings_window.open = true;
    settings_window.category = static_cast<SettingsCategory>(shot_settings_page(shot_env("ZV_SHOT_PAGE")));
  } else if (v == "quick") {
    // quick_connect reads both fields, so they are set first; it opens nothing if they do not
    // yield an entry.
    nav.quick_kind = shot_quick_kind(shot_env("ZV_SHOT_KIND"));
    nav.quick_input = url.value_or("");
    quick_connect();
  } else if (v == "rdp") {
    // The fallback host belongs to a range reserved for documentation, so the picture names no
    // real machine.
    open_demo_rdp(*this, "Test RDP intégré", url ? parse_shot_target(*url) : ShotTarget{"192.0.2.10", 3389});
  } else if (v == "terminal") {
    Entry e = demo_entry(*this, "Diagnostic réseau", EntryKind::Command);
    // Only shown as part of the entry: the terminal runs kTerminalCommand instead.
    e.command = "ipconfig";
    start_demo_terminal(*this, 999, std::move(e), kTerminalCommand);
    show_session_tab(999);
  } else if (v == "split" || v == "split-rdp") {
    mosaic_sessions();
  } else if (v == "immersive") {
    mosaic_sessions();
    // Comes after the mosaic is built, since it acts on the session shown at that moment.
    dispatch(act::ToggleSessionFullscreen{shown_session()});
  }
}

}  // namespace calv
