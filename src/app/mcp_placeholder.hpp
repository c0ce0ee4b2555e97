// The MCP server mode (--mcp): JSON-RPC on standard input and output, no window. The AI
// control brings the server; until then the mode ends at once with status 0, as it does
// when its input ends.
#pragma once

namespace calv {

int mcp_server_main();

}  // namespace calv
