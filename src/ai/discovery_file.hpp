// "ai-control.json": where a control client finds the running window's port and token. It
// lives beside the data file, is readable by its owner only and exists while AI control is
// on in a running window.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace calv {

struct DiscoveryInfo {
  std::int64_t pid = 0;
  std::uint16_t port = 0;
  std::string token;
};

// `config_folder`/"ai-control.json".
std::filesystem::path discovery_file_in(const std::filesystem::path& config_folder);

// {"pid":…,"port":…,"token":"…"}: compact, keys sorted, no line end.
std::string discovery_file_text(const DiscoveryInfo& info);

// Creates the folder when missing, then replaces the file through a private temporary file
// (mode 0600 whatever the old file's mode). The error is the system's text.
Result<void> write_discovery_file(const std::filesystem::path& file, const DiscoveryInfo& info);
// Removes the file; a missing file is no error and nothing is reported.
void remove_discovery_file(const std::filesystem::path& file);

// Reads the file back; none when it is missing, unreadable or not of that shape.
std::optional<DiscoveryInfo> read_discovery_file(const std::filesystem::path& file);

}  // namespace calv
