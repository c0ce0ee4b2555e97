// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace calv {

// Writes every byte, retrying interrupted and short writes; false on an error (errno set).
bool write_all(int fd, std::string_view bytes);

}  // namespace calv
