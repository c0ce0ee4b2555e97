#include "app/mcp_placeholder.hpp"

namespace calv {

int mcp_server_main() { return 0; }

}  // namespace calv
