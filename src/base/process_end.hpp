// The end of the process while detached workers may still run inside libraries.
#pragma once

namespace calv {

// Held for its whole life by a detached worker that calls into libcurl and OpenSSL (vault
// requests, check-ins, backup transfers). The process's exit handlers free those libraries'
// global state (OpenSSL cleans up at exit) and our own statics, and a worker still running
// then crashes the process at its very end. A worker started while the process may be ending
// gets its guard from the thread that starts it (moved into the worker), so that it counts
// from before it is scheduled.
class LibraryWork {
 public:
  LibraryWork();
  ~LibraryWork();
  LibraryWork(LibraryWork&& other) noexcept : held_(other.held_) { other.held_ = false; }
  LibraryWork(const LibraryWork&) = delete;
  LibraryWork& operator=(const LibraryWork&) = delete;
  LibraryWork& operator=(LibraryWork&&) = delete;

 private:
  bool held_ = true;
};

// The last step of main once everything is saved: returns `status` when no such worker runs;
// otherwise flushes the standard streams and ends the process at once with `status`, without
// exit handlers or static destructors (the workers die with the process as they would anyway).
int settle_process_end(int status);

}  // namespace calv
