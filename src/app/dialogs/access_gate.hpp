// The sensitive-access gate: openings of sensitive or critical entries wait here, one
// request per entry, until the person states a reason (and, for a critical entry, the
// master password). The dialog that shows the first request comes with the prompts work.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "model/credentials.hpp"
#include "model/entry.hpp"

namespace calv {

struct GateRequest {
  Entry entry;                                  // a copy
  std::optional<ResolvedCredentials> override;  // credentials given with the opening
  bool stored = true;                           // an entry of the data set
  bool by_ai = false;                           // the AI asked for it
  std::uint8_t sensitivity = 1;                 // 1 sensitive, 2 critical
};

struct AccessGateState {
  std::deque<GateRequest> gate_queue;              // first in, first shown
  std::set<std::uint64_t> granted_once;            // entries that may pass the gate once
  std::map<std::uint64_t, std::string> gate_reasons;  // entry id -> reason typed

  void wipe_secrets() noexcept {
    for (GateRequest& r : gate_queue)
      if (r.override) r.override->password.wipe();
  }
};

}  // namespace calv
