// The grid size a terminal session starts with, stored just before each start.
#pragma once

#include <atomic>
#include <cstdint>

namespace calv {

// Columns in the high 16 bits, rows in the low 16 bits.
extern std::atomic<std::uint32_t> initial_term_size;

inline void set_initial_term_size(unsigned cols, unsigned rows) {
  initial_term_size.store((static_cast<std::uint32_t>(cols & 0xFFFF) << 16) | (rows & 0xFFFF));
}
inline unsigned initial_term_cols() { return initial_term_size.load() >> 16; }
inline unsigned initial_term_rows() { return initial_term_size.load() & 0xFFFF; }

}  // namespace calv
