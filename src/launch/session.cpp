#include "launch/session.hpp"

namespace calv {

TermSession* Session::term() const {
  if (auto* t = std::get_if<std::unique_ptr<TermSession>>(&kind)) return t->get();
  return nullptr;
}

bool Session::ended() const {
  if (const TermSession* t = term()) return t->status().ended();
  return false;
}

std::string Session::status_label() const {
  if (const TermSession* t = term()) return t->status().label();
  return {};
}

}  // namespace calv
