/*
 * Defines the shared packed grid size, initially 80 columns by 24 rows.
 */
#include "session/term/term_size.hpp"

namespace calv {

std::atomic<std::uint32_t> initial_term_size{(80u << 16) | 24u};

}  // namespace calv
