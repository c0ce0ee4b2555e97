// FreeRDP as the remote-desktop settings show it: found once per run, on a thread of its own
// (finding version 2 runs the program), never while a frame waits.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "session/rdp/freerdp_command.hpp"

namespace calv {

class FreeRdpLookup {
 public:
  using Detect = std::function<std::optional<FreeRdpProgram>()>;
  // `detect` runs once, the first time the answer is asked for.
  explicit FreeRdpLookup(Detect detect = [] { return detect_freerdp(); });

  // Nothing while the detection runs (the first call starts it); then what it found, which
  // is itself nothing when FreeRDP is not installed.
  std::optional<std::optional<FreeRdpProgram>> answer();

 private:
  struct Shared {
    std::mutex mu;
    std::optional<std::optional<FreeRdpProgram>> found;
  };
  Detect detect_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  bool started_ = false;
};

}  // namespace calv
