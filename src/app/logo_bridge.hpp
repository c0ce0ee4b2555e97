// The logo for main: the window icon's pixels and the --icon file. Kept apart from the
// shell's image header, which declares an image record of the same name as the theme's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace calv {

// The logo at size x size as RGBA bytes (row by row).
std::vector<std::uint8_t> logo_rgba(int size);

// Writes the logo at size x size; the format follows the file name's extension.
Result<void> write_logo_file(const std::string& path, int size);

}  // namespace calv
