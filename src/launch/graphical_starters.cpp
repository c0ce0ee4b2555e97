/*
 * Wraps the built-in VNC session and the FreeRDP session in the SessionKind that the opening hands
 * back. Of the two, only the RDP starter can report a failure to its caller.
 */
#include "launch/graphical_starters.hpp"

#include "session/rdp/rdp_session.hpp"

namespace calv {

SessionKind start_vnc_session(std::string_view host, std::uint16_t port, const SecretString& password,
                              std::uint64_t session_id, std::shared_ptr<Waker> waker) {
  return VncSession::start(std::string(host), port, password, session_id, std::move(waker));
}

Result<SessionKind> start_rdp_session(const std::optional<FreeRdpProgram>& program, bool embed,
                                      std::optional<std::uint32_t> parent, const RdpLaunch& launch) {
  Result<std::unique_ptr<RdpSession>> s = rdp_command(program, embed, parent, launch);
  // The error text passes through unchanged, and no SessionKind is built.
  if (!s) return fail(s.error());
  return SessionKind(std::move(*s));
}

}  // namespace calv
