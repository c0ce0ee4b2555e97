/*
 * Launches xdg-open with an empty standard input and drops any spawn failure.
 */
#include "app/open_with.hpp"

#include "base/spawn.hpp"

namespace calv {

void open_with_xdg_open(const std::string& path) {
  SpawnOptions o;
  o.argv = {"xdg-open", path};
  o.in = Stdio::null();
  if (auto child = spawn(o)) child->detach();
}

}  // namespace calv
