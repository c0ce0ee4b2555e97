// The starters of the graphical kinds: the built-in VNC client, an external VNC viewer, a web
// page, RustDesk and RDP through FreeRDP. The opening routes to them; until their sessions
// are built the external viewer, the web page and RustDesk answer that this kind of session
// is not available yet, and nothing is started.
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
Result<SessionKind> start_external_vnc_viewer(std::string_view viewer, std::string_view target);
// Nothing (no error) when no browser of the Chromium family is installed.
Result<std::optional<SessionKind>> start_web_session(std::string_view url, std::int32_t width,
                                                     std::int32_t height);
Result<SessionKind> start_rustdesk(std::string_view configured, std::string_view id, const SecretString& password);
// FreeRDP drawing into a container of `parent` when `embed` is asked.
Result<SessionKind> start_rdp_session(bool embed, std::optional<std::uint32_t> parent, const RdpLaunch& launch);

}  // namespace calv
