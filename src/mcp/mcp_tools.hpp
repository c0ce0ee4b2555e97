// The tools the MCP server offers: their names, French descriptions and input schemas, one
// table. The names are also the commands of the AI control channel.
#pragma once

#include "ai/control_line.hpp"

namespace calv {

// The array of the 23 tool objects ({name, description, inputSchema}), in the table's order.
AiJson mcp_tool_list();

}  // namespace calv
