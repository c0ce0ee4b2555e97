#include "launch/session.hpp"

namespace calv {

namespace {

// The status of a graphical payload (Text, Active or Ended with its text) as every session's.
template <typename Status>
SessionStatus status_of(const Status& st) {
  const auto k = st.kind == Status::Kind::Active  ? SessionStatus::Kind::Active
                 : st.kind == Status::Kind::Ended ? SessionStatus::Kind::Ended
                                                  : SessionStatus::Kind::Text;
  return SessionStatus{k, st.text};
}

}  // namespace

std::string record_size_event_data(unsigned cols, unsigned rows) {
  const auto c = static_cast<std::uint16_t>(cols > 0xFFFF ? 0xFFFF : cols);
  const auto r = static_cast<std::uint16_t>(rows > 0xFFFF ? 0xFFFF : rows);
  std::string out(4, '\0');
  out[0] = static_cast<char>(c & 0xFF);
  out[1] = static_cast<char>(c >> 8);
  out[2] = static_cast<char>(r & 0xFF);
  out[3] = static_cast<char>(r >> 8);
  return out;
}

TermSession* Session::term() const {
  if (auto* t = std::get_if<std::unique_ptr<TermSession>>(&kind)) return t->get();
  return nullptr;
}

VncSession* Session::vnc() const {
  if (auto* v = std::get_if<std::unique_ptr<VncSession>>(&kind)) return v->get();
  return nullptr;
}

RdpSession* Session::rdp() const {
  if (auto* r = std::get_if<std::unique_ptr<RdpSession>>(&kind)) return r->get();
  return nullptr;
}

EmbeddedApp* Session::embedded() const {
  if (auto* e = std::get_if<std::unique_ptr<EmbeddedApp>>(&kind)) return e->get();
  return nullptr;
}

SessionStatus Session::status() const {
  if (const TermSession* t = term()) return t->status();
  if (const VncSession* v = vnc()) return status_of(v->status());
  if (const RdpSession* r = rdp()) return status_of(r->status());
  if (const EmbeddedApp* e = embedded()) return e->status();
  return SessionStatus{SessionStatus::Kind::Ended, "Session fermée"};
}

std::string Session::status_label() const {
  const SessionStatus& s = status();
  if (s.kind != SessionStatus::Kind::Active) return s.text;
  return term() ? "Active" : "Connectée";
}

void Session::close(bool program_exit) {
  // A terminal: the child's process group is hung up and killed (a telnet socket shut down),
  // the status becomes "Session fermée" unless it had ended, and the sinks (text log,
  // recording) are finished once.
  if (TermSession* t = term()) t->close();
  // The built-in VNC client: the connection is cut; the worker's late end is dropped.
  if (VncSession* v = vnc()) v->close();
  // FreeRDP: its container hidden, the program asked to stop and killed after about 2 s.
  if (RdpSession* r = rdp()) r->close();
  // An embedded program: killed (browser, viewer) or asked to close its window (RustDesk);
  // its profile folder removed.
  if (EmbeddedApp* e = embedded()) e->close(program_exit);
}

void Session::poll(std::optional<std::uint32_t> main_window) {
  if (TermSession* t = term()) t->poll();
  if (VncSession* v = vnc()) v->poll();
  if (RdpSession* r = rdp()) r->monitor();
  if (EmbeddedApp* e = embedded()) e->poll(main_window);
}

bool Session::can_leave_tab() const {
  if (term() || vnc()) return true;
  if (const EmbeddedApp* e = embedded()) return e->window().has_value() && e->container().has_value();
  if (const RdpSession* r = rdp()) return r->window().has_value() && r->container().has_value();
  return false;
}

void Session::move_outside_window(std::uint32_t parent) {
  if (EmbeddedApp* e = embedded()) e->move_container(parent);
  if (RdpSession* r = rdp()) r->move_container(parent);
}

}  // namespace calv
