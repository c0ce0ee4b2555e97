// The MCP server mode: JSON-RPC 2.0 messages, one a line, on standard input; the answers,
// one a line, on standard output. "tools/list" is answered here; every "tools/call" goes to
// the window through the caller's function.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/control_line.hpp"

namespace calv {

// Runs one tool call: the tool's name and arguments in, the MCP tool result out.
using McpToolCall = std::function<AiJson(const std::string& name, const AiJson& arguments)>;

// The answer line (without its line end) to one input line (without its line end, valid
// UTF-8), or none when the line gets no answer.
std::optional<std::string> mcp_answer_line(std::string_view line, const McpToolCall& call);

// Reads lines from `in_fd` until the input ends, a read fails, a line is not valid UTF-8 or
// an answer cannot be written to `out_fd`.
void run_mcp_server(int in_fd, int out_fd, const McpToolCall& call);

}  // namespace calv
