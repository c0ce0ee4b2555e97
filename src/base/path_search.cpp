/*
 * Tries the folders of a colon-separated list in order and returns the first candidate that is a
 * regular, executable file.
 */
#include "base/path_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace calv {

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> find_in_path(std::string_view name, std::string_view path) {
  if (name.empty()) return std::nullopt;
  std::size_t start = 0;
  // With `<=` a trailing colon counts: for "/bin:" start reaches 5, the size, and the last, empty
  // folder is tried as the bare name.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view folder = path.substr(start, end - start);
    std::string candidate = folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
    // A folder can pass X_OK too, hence the file type check.
    if (is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> find_in_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_in_path(name, path);
}

}  // namespace calv
