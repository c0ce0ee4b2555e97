// Byte streams the feed benchmark replays (made once, deterministic).
#pragma once

#include <cstddef>
#include <string>

namespace calv::bench {

// Plain ASCII lines of 10 to 100 characters, CR LF ended, `size` bytes in all.
std::string ascii_lines(std::size_t size);
// Coloured text changing the pen every one to three cells (256 colours, RGB, bold, reverse),
// as syntax-highlighted output or a colour test draws it.
std::string sgr_dense(std::size_t size);
// French prose in UTF-8 inside box-drawing frames.
std::string french_boxes(std::size_t size);

}  // namespace calv::bench
