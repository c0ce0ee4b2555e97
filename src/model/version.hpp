#pragma once

namespace calv {

// The program's version, as printed by --version and written where a file names its maker.
const char* program_version();

}  // namespace calv
