#include "launch/graphical_starters.hpp"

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

Result<SessionKind> rdp_command(bool, std::optional<std::uint32_t>, const RdpLaunch&) {
  return not_yet("Les sessions de bureau à distance (RDP)");
}

}  // namespace calv
