// Finding a program the way a shell would, in the folders of PATH.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calv {

// True when `path` names a regular file (links followed).
bool is_regular_file(const std::string& path);

// The first executable regular file named `name` in the folders of `path` (PATH's form:
// folders separated by ':'; an empty folder is the current one).
std::optional<std::string> find_in_path(std::string_view name, std::string_view path);
// The same in the process's own PATH.
std::optional<std::string> find_in_path(std::string_view name);

}  // namespace calv
