#include "launch/graphical_starters.hpp"

#include "session/rdp/rdp_session.hpp"

namespace calv {

namespace {

std::unexpected<std::string> not_yet(std::string_view what) {
  return fail(std::string(what) + " ne sont pas encore disponibles dans cette version");
}

}  // namespace

SessionKind start_vnc_session(std::string_view host, std::uint16_t port, const SecretString& password,
                              std::uint64_t session_id, std::shared_ptr<Waker> waker) {
  return VncSession::start(std::string(host), port, password, session_id, std::move(waker));
}

Result<SessionKind> start_external_vnc_viewer(std::string_view, std::string_view) {
  return not_yet("Les visionneuses VNC externes");
}

Result<std::optional<SessionKind>> start_web_session(std::string_view, std::int32_t, std::int32_t) {
  return not_yet("Les pages web intégrées");
}

Result<SessionKind> start_rustdesk(std::string_view, std::string_view, const SecretString&) {
  return not_yet("Les sessions RustDesk intégrées");
}

Result<SessionKind> start_rdp_session(bool embed, std::optional<std::uint32_t> parent, const RdpLaunch& launch) {
  Result<std::unique_ptr<RdpSession>> s = rdp_command(embed, parent, launch);
  if (!s) return fail(s.error());
  return SessionKind(std::move(*s));
}

}  // namespace calv
