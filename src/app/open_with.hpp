// Handing a file, folder or address to the desktop's default application.
#pragma once

#include <string>

namespace calv {

// Starts `xdg-open path` without waiting; a failure (no xdg-open) is ignored.
void open_with_xdg_open(const std::string& path);

}  // namespace calv
