/*
 * Supplies the program's version as a literal valid for the whole run.
 */
#include "model/version.hpp"

namespace calv {

const char* program_version() { return "0.12.4"; }

}  // namespace calv
