/*
 * Reports every call as not handled, whatever its arguments.
 */
#include "app/askpass_placeholder.hpp"

namespace calv {

std::optional<int> askpass_helper_main(const std::vector<std::string>&) { return std::nullopt; }

}  // namespace calv
