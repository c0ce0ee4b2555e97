/*
 * Turns an entry and its resolved credentials into a running session. open_entry_session first
 * checks the host, user, domain and password, then works out the port and switches on the kind.
 * Each case either returns an error text or builds what its starter needs, so a refused text never
 * reaches a command line. The helpers above it build the shell commands for the PowerShell and
 * command kinds. The terminal size is computed separately by new_terminal_size, and the opening
 * merely reads it from the context.
 */
#include "launch/open_entry.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/spawn.hpp"
#include "launch/graphical_starters.hpp"
#include "launch/host_text.hpp"
#include "launch/rustdesk_launch.hpp"
#include "launch/ssh_command.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "session/telnet/telnet_session.hpp"

namespace calv {

std::optional<TermSize> fit_terminal_grid(std::int32_t area_w, std::int32_t area_h, float zoom, float char_w,
                                              float row_h) {
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
  if (!(char_w > 0) || !(row_h > 0)) return std::nullopt;
  // NaN also becomes 0.5 here, so the divisions below never see a zero zoom.
  if (!(zoom >= 0.5f)) zoom = 0.5f;
  // A negative or undefined quotient counts as 0; the clamps then give the minimum.
  auto count = [](double usable, double cell, unsigned lo, unsigned hi) {
    // For example, 1000 pixels at zoom 2 are 500 points, less 16 leaves 484, and cells 8 points
    // wide give 60.5, so 60 columns.
    double q = std::floor(usable / cell);
    if (!(q > 0)) q = 0;
    // The clamp comes before the cast because converting a double too large for unsigned is
    // undefined.
    return static_cast<unsigned>(std::clamp(q, static_cast<double>(lo), static_cast<double>(hi)));
  };
  return TermSize{count(area_w / static_cast<double>(zoom) - 16.0, char_w, 10, 1000),
                      count(area_h / static_cast<double>(zoom) - 12.0, row_h, 3, 500)};
}

TermSize new_terminal_size(const Settings& settings, const OpenContext& ctx, TermSize kept) {
  if (!ctx.cell_metrics) return kept;
  // The cell is measured at the clamped size, so a setting of 50 gives the grid for 32 points.
  const float size = std::clamp(settings.term_font_size, 8.0f, 32.0f);
  const CellMetrics cell = ctx.cell_metrics(size);
  return fit_terminal_grid(ctx.area_w, ctx.area_h, ctx.zoom, cell.char_w, cell.row_h).value_or(kept);
}

std::string powershell_command(std::string_view host, std::uint16_t port, std::string_view user,
                               std::string_view domain) {
  std::string script;
  if (user.empty()) {
    script = fmt::format("Enter-PSSession -ComputerName '{}' -Port {}", host, port);
  } else {
    // User "bob" with domain "CORP" becomes CORP\bob. A user that already holds a backslash keeps
    // its own domain, and the separate one is ignored.
    const std::string account = !domain.empty() && user.find('\\') == std::string_view::npos
                                    ? fmt::format("{}\\{}", domain, user)
                                    : std::string(user);
    // The password stays out of the script: Read-Host asks for it in the terminal, so it does not
    // show in the process arguments.
    script = fmt::format(
        "$c = New-Object System.Management.Automation.PSCredential('{}', (Read-Host -AsSecureString -Prompt "
        "'Mot de passe')); Enter-PSSession -ComputerName '{}' -Port {} -Credential $c",
        account, host, port);
  }
  // The shell must hand the script to pwsh unexpanded: every $ is escaped inside the double
  // quotes. Host, user and domain passed the character check, so they hold no quote, blank,
  // backquote or $.
  std::string out = "pwsh -NoLogo -NoExit -Command \"";
  for (char c : script) {
    // The script's $c is written \$c, which sh turns back into $c. Unescaped, sh would replace it
    // with its own variable, normally empty.
    if (c == '$') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string command_session_command(std::string_view command) {
  // The semicolon starts the interactive shell whether the command succeeds or fails, so the
  // terminal stays usable afterwards. exec replaces the sh process, and an unset or empty SHELL
  // falls back to /bin/sh.
  return std::string(command) + "; exec \"${SHELL:-/bin/sh}\" -i";
}

namespace {

void open_outside(std::string_view url) {
  SpawnOptions o;
  o.argv = {"xdg-open", std::string(url)};
  // The child is not waited for, and a failed start is ignored.
  if (auto child = spawn(o)) child->detach();
}

// Moves a started terminal into a SessionKind or passes its error on, so the SSH, PowerShell and
// command cases can return it directly.
Result<SessionKind> terminal(Result<std::unique_ptr<TermSession>> started) {
  if (!started) return fail(started.error());
  return SessionKind(std::move(*started));
}

}  // namespace

Result<SessionKind> open_entry_session(const Entry& entry, std::string_view user, const SecretString& password,
                                       std::string_view domain, const Settings& settings, const OpenContext& ctx) {
  // 1-4. The texts that reach a command line, a script or a socket.
  const std::string host(trim_white(entry.host));
  // The check runs on the trimmed host, the same text the starters receive, so blanks around it
  // are accepted but blanks inside are not.
  if (connects_to_host(entry.kind) && !is_safe_host_text(host)) return fail("Nom d'hôte vide ou invalide");
  if (!user.empty() && !is_safe_host_text(user)) return fail("Nom d'utilisateur invalide");
  if (!domain.empty() && !is_safe_host_text(domain))
    return fail("Domaine invalide (lettres, chiffres, point et tiret uniquement)");
  // The explicit length of 3 keeps the NUL in the search set; built from the bare literal, the
  // view would end before it.
  if (password.view().find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return fail("Le mot de passe contient un retour à la ligne");

  // 5.
  const std::uint16_t port = effective_port(entry);

  // 6. New terminals start at the context's size (see new_terminal_size).
  const TermSize term_size = ctx.term_size;

  // 7. (The starters below copy the password they keep.)

  // 8.
  switch (entry.kind) {
    case EntryKind::Folder:
    case EntryKind::Credential: return fail("Cette entrée ne s'ouvre pas");
    case EntryKind::Tunnel: return fail("Ce tunnel de protocole s'ouvre depuis la console d'accès BeyondTrust");

    case EntryKind::Rdp: {
      RdpLaunch l;
      // "CORP\bob" gives domain CORP and user bob, and the domain argument is then unused. Without
      // a backslash both arguments are taken as they are.
      if (auto slash = user.find('\\'); slash != std::string_view::npos) {
        l.domain = std::string(user.substr(0, slash));
        l.user = std::string(user.substr(slash + 1));
      } else {
        l.user = std::string(user);
        l.domain = std::string(domain);
      }
      l.gateway = std::string(trim_white(entry.rdp_gateway));
      // The gateway comes from the entry rather than the arguments, so the checks above have not
      // covered it. Empty is allowed and skips the check.
      if (!l.gateway.empty() && !is_safe_host_text(l.gateway)) return fail("Passerelle RD Gateway invalide");
      l.extra_args = split_args(entry.extra_args);
      l.host = host;
      l.password = password;
      l.tab_width = ctx.area_w;
      l.tab_height = ctx.area_h;
      // A width of 0 becomes 640 and one of 10000 becomes 8192.
      l.fixed_width = std::clamp<std::uint16_t>(entry.rdp_width, 640, 8192);
      l.fixed_height = std::clamp<std::uint16_t>(entry.rdp_height, 480, 8192);
      l.check_certificate = settings.rdp_cert_warning;
      l.port = port;
      l.clipboard = settings.rdp_clipboard;
      l.home_drive = settings.rdp_drives;
      l.admin = entry.rdp_admin;
      l.display_mode = entry.rdp_display;
      // Embedding is asked for exactly when the main window's id is known, so an embedded session
      // always has a parent.
      return start_rdp_session(ctx.freerdp ? ctx.freerdp() : detect_freerdp(), ctx.main_window.has_value(),
                               ctx.main_window, l);
    }

    case EntryKind::Ssh: {
      std::string client(trim_white(settings.ssh_client));
      if (client.empty()) client = "ssh";
      auto command = ssh_command_line(entry, client, user, host, port);
      if (!command) return fail(command.error());
      return terminal(start_ssh_terminal(*command, term_size, password, entry.key_passphrase, ctx.session_id,
                                         ctx.waker, *ctx.clock));
    }

    case EntryKind::Vnc: {
      const std::string viewer(trim_white(settings.vnc_viewer));
      if (viewer.empty()) return start_vnc_session(host, port, password, ctx.session_id, ctx.waker);
      // The outside viewer is not given the password.
      return start_external_vnc_viewer(viewer, fmt::format("{}::{}", host, port));
    }

    case EntryKind::Telnet:
      return SessionKind(start_telnet(host, port, term_size, ctx.session_id, ctx.waker, *ctx.clock));

    case EntryKind::Web: {
      const std::string url(trim_white(entry.url));
      auto started = start_web_session(url, ctx.area_w, ctx.area_h);
      if (!started) return fail(started.error());
      // Two layers are unwrapped: the Result was tested above, and the optional inside it is empty
      // when no suitable browser was found.
      if (*started) return std::move(**started);
      // The page opens outside the application, yet the opening still returns a failure, because
      // there is no session to show; its text tells the user where the page went.
      open_outside(url);
      return fail(
          "aucun navigateur Chromium (Chrome, Chromium, Edge, Brave) pour l'intégrer : la page s'ouvre dans votre "
          "navigateur par défaut");
    }

    case EntryKind::PowerShell: {
      const std::string command = powershell_command(host, port, user, domain);
      // Tested before the terminal starts, so a missing pwsh is reported as an error instead of by
      // the shell inside a new terminal.
      if (!find_in_path("pwsh")) return fail("PowerShell (pwsh) n'est pas installé sur ce poste");
      std::optional<SecretString> typed;
      // The script contains a password prompt only when a user is given. Without one nothing would
      // ask for the password, so it is not passed on.
      if (!user.empty() && !password.empty()) typed = password;
      return terminal(start_pty_terminal(command, term_size, {}, std::move(typed), ctx.session_id, ctx.waker, *ctx.clock));
    }

    case EntryKind::Command: {
      const std::string_view text = trim_white(entry.command);
      if (text.empty()) return fail("Commande vide");
      return terminal(
          start_pty_terminal(command_session_command(text), term_size, {}, std::nullopt, ctx.session_id,
                                        ctx.waker, *ctx.clock));
    }

    case EntryKind::RustDesk: {
      // Inner blanks go too, so "123 456 789" becomes "123456789"; trimming alone would leave
      // blanks that the check below refuses.
      const std::string id = remove_whitespace(entry.host);
      if (!is_safe_host_text(id)) return fail("ID RustDesk vide ou invalide");
      return start_rustdesk(settings.rustdesk_path, id, password);
    }
  }
  // Every case above returns, so only a value outside the listed kinds gets here.
  return fail("Cette entrée ne s'ouvre pas");
}

}  // namespace calv
