// Fallible operations return their value or a ready-to-show French sentence.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace calv {

template <typename T>
using Result = std::expected<T, std::string>;

// Builds the failure side of a Result: `return fail("Lecture impossible : " + why);`
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace calv
