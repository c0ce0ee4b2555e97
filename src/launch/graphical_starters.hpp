// The starters of the graphical kinds: the built-in VNC client, an external VNC viewer, a web
// page, RustDesk (embedded programs, launch/embedded_app.cpp) and RDP through FreeRDP. The
// opening routes to them; until its session is built RDP answers that this kind of session is
// not available yet, and nothing is started.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "base/waker.hpp"
#include "launch/session.hpp"

namespace calv {

// What an RDP session is started with.
struct RdpLaunch {
  std::vector<std::string> extra_args;
  std::string host;
  std::string user;
  std::string domain;
  SecretString password;
  std::string gateway;
  std::int32_t tab_width = 0;
  std::int32_t tab_height = 0;
  std::uint16_t fixed_width = 1920;
  std::uint16_t fixed_height = 1080;
  bool check_certificate = false;
  std::uint16_t port = 3389;
  bool clipboard = false;
  bool home_drive = false;
  bool admin = false;
  std::uint8_t display_mode = 0;
};

// The built-in VNC client (it connects on its own thread); `waker` gets its repaint requests.
SessionKind start_vnc_session(std::string_view host, std::uint16_t port, const SecretString& password,
                              std::uint64_t session_id, std::shared_ptr<Waker> waker);
// The viewer program with the single argument "host::port"; its standard streams are ours.
Result<SessionKind> start_external_vnc_viewer(std::string_view viewer, std::string_view target);
// A page in app mode, with a private profile "web-<key>" in the application's temporary
// folder and the window class "zvweb<key>". Nothing (no error) when no browser of the
// Chromium family is installed.
Result<std::optional<SessionKind>> start_web_session(std::string_view url, std::int32_t width,
                                                     std::int32_t height);
// RustDesk connecting to `id`. The password, when not empty, stands on RustDesk's command
// line, the only channel the program offers: spawned programs' argument lists are never logged.
Result<SessionKind> start_rustdesk(std::string_view configured, std::string_view id, const SecretString& password);
Result<SessionKind> rdp_command(bool embed, std::optional<std::uint32_t> parent, const RdpLaunch& launch);

}  // namespace calv
