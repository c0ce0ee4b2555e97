#include "theme/command_output.hpp"

#include <chrono>

#include "base/run_output.hpp"

namespace calv {

std::optional<std::string> command_stdout(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  SpawnOptions spawn;
  spawn.argv = argv;
  spawn.err = Stdio::null();
  RunOptions run;
  // fontconfig answers in milliseconds; a hung cache rebuild must not hold start-up forever.
  run.timeout = std::chrono::seconds(10);
  auto result = run_output(std::move(spawn), run);
  if (!result) return std::nullopt;
  return std::move(result->out);
}

}  // namespace calv
