// The starters of the graphical kinds: the built-in VNC client, an external VNC viewer, a web
// page, RustDesk (embedded programs, launch/embedded_app.cpp) and RDP through FreeRDP
// (session/rdp). The opening routes to them.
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
#include "session/rdp/freerdp_command.hpp"

namespace calv {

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
// FreeRDP (`program`, none when not installed) drawing into a container of `parent` when
// `embed` is asked.
Result<SessionKind> start_rdp_session(const std::optional<FreeRdpProgram>& program, bool embed,
                                      std::optional<std::uint32_t> parent, const RdpLaunch& launch);

}  // namespace calv
