#pragma once

#include <string>

namespace calv {

// "{message} (os error {n})" with the C locale's message for the error number,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int err);

// The same for the current errno.
std::string last_os_error_text();

}  // namespace calv
