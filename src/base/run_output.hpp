// Running a program to completion and collecting what it writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/spawn.hpp"

namespace calv {

struct RunOptions {
  // The child is killed (with its process group when it leads a session) once this has
  // passed; none: wait as long as it takes.
  std::optional<std::chrono::milliseconds> timeout;
  // Written to the child's standard input, which is then closed; /dev/null when absent.
  std::optional<std::string_view> input;
  // Bytes kept per stream; the rest is still read (so the child never blocks) and dropped.
  std::size_t max_output = SIZE_MAX;
  // The child's environment and output carry secrets (a password in a variable, a key on
  // standard output): the copies of the environment, the read buffer and every buffer the
  // outputs outgrow are zeroed before they are released.
  bool secret = false;
};

struct Output {
  ExitStatus status;
  std::string out;  // standard output
  std::string err;  // standard error
  bool truncated = false;  // max_output cut one of them
};

// Starts `options` with its standard streams replaced (input as RunOptions says, output and
// error to pipes), reads both pipes and feeds the input at the same time, so a child that
// fills one pipe while we wait on the other cannot block, and waits for the child.
// After the child has ended, what it left in the pipes is read; descendants that keep the
// pipes open are not waited for. Errors: the start failure as the system's text, or, on
// time-out, "« {program} » n'a pas terminé dans le délai de {n} s : le programme a été
// arrêté".
Result<Output> run_output(SpawnOptions options, const RunOptions& run = {});

}  // namespace calv
