// The answer of one AI data tool, before the control channel wraps it: a success with its
// value, or a failure with its French sentence.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace calv {

struct AiToolAnswer {
  bool ok = false;
  nlohmann::json result;  // on success
  std::string error;      // on failure
};

}  // namespace calv
