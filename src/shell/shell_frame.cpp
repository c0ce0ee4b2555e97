/*
 * Both queries scan the frame's events afresh on each call, through a reference, so they also see
 * events added after the ShellFrame was built.
 */
#include "shell/shell_client.hpp"

namespace calv {

std::vector<std::shared_ptr<const RgbaImage>> ShellFrame::screenshots() const {
  std::vector<std::shared_ptr<const RgbaImage>> out;
  for (const auto& e : input_.events) {
    if (auto* s = std::get_if<ev::Screenshot>(&e)) out.push_back(s->image);
  }
  return out;
}

bool ShellFrame::close_requested() const {
  for (const auto& e : input_.events) {
    if (std::holds_alternative<ev::CloseRequested>(e)) return true;
  }
  return false;
}

}  // namespace calv
