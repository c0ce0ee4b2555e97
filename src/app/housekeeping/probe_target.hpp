// Where a reachability probe of an entry connects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/entry.hpp"

namespace calv {

struct ProbeTarget {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ProbeTarget&, const ProbeTarget&) = default;
};

// Host and port by kind: the trimmed host with the entry's port (its kind's default when 0)
// for RDP, SSH, VNC, telnet, PowerShell and tunnels; for a web page the host of its address
// with an explicit ":port" or the scheme's port (443 for https, else 80). Nothing for the
// other kinds, for an empty host, or for a port of 0.
std::optional<ProbeTarget> probe_target(const Entry& entry);

// Whether the kind is one that monitoring and "test all" go through.
bool probe_kind(EntryKind kind);

}  // namespace calv
