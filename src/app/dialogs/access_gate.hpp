// The sensitive-access gate: openings of sensitive or critical entries wait here, one
// request per entry, until the person states a reason (and, for a critical entry, the
// master password). The dialog "gate" shows the first request; only the person's own input
// answers it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret.hpp"
#include "model/credentials.hpp"
#include "model/entry.hpp"
#include "ui/ui_elements.hpp"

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
  // The form, shared by the requests one after the other: emptied after every answer.
  std::string gate_reason;
  SecretString gate_password;
  std::optional<std::string> gate_error;  // why the last attempt was refused
  bool gate_focus = true;                 // the reason field takes the focus at its next drawing

  // The typed master password and the passwords given with the waiting openings are zeroed;
  // the queue, the reason and the passes stay.
  void wipe_secrets() noexcept {
    gate_password.wipe();
    for (GateRequest& r : gate_queue)
      if (r.override) r.override->password.wipe();
  }
};

// Queues an opening unless a request for the same entry already waits; false then.
bool queue_gate_request(AccessGateState& gate, GateRequest request);
// Uses up the one-time pass of an entry: true when it had one (now gone).
bool take_gate_pass(AccessGateState& gate, std::uint64_t entry_id);
// Takes out the reason given for the opening of an entry, if any.
std::optional<std::string> take_gate_reason(AccessGateState& gate, std::uint64_t entry_id);

// What the person did in the dialog this frame.
struct GateAnswer {
  bool closed = false;  // Escape or the close button
  bool open = false;    // "Ouvrir", or Enter ending the input of one of its fields
  bool cancel = false;  // "Annuler"
};
// The reason as it is logged: the typed text without white space at either end.
std::string gate_reason_text(const AccessGateState& gate);
// At least 4 scalar values once trimmed.
bool gate_reason_long_enough(const AccessGateState& gate);
// "sensible", "critique" ("normal" for 0).
std::string_view gate_level_word(std::uint8_t level);

// Draws the dialog for the first request of the queue (which must not be empty).
// `master_needed`: the request is critical and the data file has a master password.
GateAnswer show_access_gate(AccessGateState& gate, bool master_needed, std::vector<UiElement>& elements);

}  // namespace calv
