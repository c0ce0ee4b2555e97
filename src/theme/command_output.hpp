// Runs a short outside program (fontconfig's fc-list and fc-match) and collects its standard
// output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace calv {

// Standard output of argv[0] (searched in PATH) run with argv, or nothing when the program
// could not be started. Standard input and error are /dev/null; the exit status is not looked at.
std::optional<std::string> command_stdout(const std::vector<std::string>& argv);

// The font code takes the runner as a parameter so tests can stand in for fontconfig.
using CommandRunner = std::function<std::optional<std::string>(const std::vector<std::string>&)>;

}  // namespace calv
