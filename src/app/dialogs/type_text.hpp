// The "type_text" dialog: text to type into a session as if from its keyboard.
#pragma once

#include <cstdint>

#include "base/secret.hpp"

namespace calv {

struct TypeTextState {
  SecretString text;  // may be a password taken from the clipboard
  std::uint64_t session = 0;
  bool open = false;

  void wipe_secrets() noexcept { text.wipe(); }
};

}  // namespace calv
