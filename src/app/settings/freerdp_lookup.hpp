// FreeRDP as the window finds it: on a thread of its own (finding version 2 runs the
// program), never while a frame waits. One lookup serves the openings of RDP entries and the
// remote-desktop settings; it starts with the window so that the first opening finds the
// answer ready.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "session/rdp/freerdp_command.hpp"

namespace calv {

class FreeRdpLookup {
 public:
  using Detect = std::function<std::optional<FreeRdpProgram>()>;
  explicit FreeRdpLookup(Detect detect = [] { return detect_freerdp(); });
  // Waits for a detection still running: its answer reaches the window's waker, which must
  // not be asked for a frame once the window is gone.
  ~FreeRdpLookup();
  FreeRdpLookup(const FreeRdpLookup&) = delete;
  FreeRdpLookup& operator=(const FreeRdpLookup&) = delete;

  // Starts a detection unless one is running; `done` runs on the detection's thread once it
  // has answered (a repaint request).
  void refresh(std::function<void()> done = {});
  // Nothing while a detection runs (the first call starts one when none ever ran); then what
  // the last one found, which is itself nothing when FreeRDP is not installed.
  std::optional<std::optional<FreeRdpProgram>> answer();

 private:
  struct Shared {
    std::mutex mu;
    bool running = false;
    std::optional<std::optional<FreeRdpProgram>> found;
  };
  Detect detect_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  bool started_ = false;
  std::thread thread_;
};

}  // namespace calv
