// The MCP line loop on arbitrary lines: it must never crash, and every answer it gives must
// be one valid JSON object (a JSON-RPC answer) on one line. Tool calls answer a fixed result.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "mcp/mcp_client.hpp"
#include "mcp/mcp_server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The loop hands over lines without their line feed, and stops at one that is not UTF-8.
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    if (!calv::is_valid_utf8(line)) break;
    auto answer = calv::mcp_answer_line(line, [](const std::string&, const calv::AiJson&) {
      return calv::mcp_text_content("fait");
    });
    if (!answer) continue;
    if (answer->find('\n') != std::string::npos) std::abort();
    auto parsed = calv::parse_control_line(*answer);
    if (!parsed || !parsed->is_object() || !parsed->contains("jsonrpc")) std::abort();
  }
  return 0;
}
