// Tool calls of the MCP server mode: each goes to the running window as one request of the
// AI control channel, over a connection found through the discovery file and kept from one
// call to the next. When no window answers, the window is started with "--ai", unless its
// instance lock shows it running with AI control off.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ai/control_line.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"

namespace calv {

inline constexpr std::string_view kMcpControlOff =
    "L'application est ouverte mais le pilotage IA est désactivé : cliquez sur « Pilotage IA » (onglet Outils) "
    "dans sa fenêtre, puis réessayez.";
inline constexpr std::string_view kMcpNoAnswer =
    "L'application ne répond pas. Ouvrez-la et activez « Pilotage IA » dans la barre d'outils.";
inline constexpr std::string_view kMcpConnectionLost = "Connexion à l'application perdue";

// Where the client looks and how long it waits (tests shorten the waits).
struct McpClientEnv {
  // The configuration folder, holding "ai-control.json" and "instance.lock"; config_dir()
  // when unset.
  std::function<std::optional<std::filesystem::path>()> config_folder;
  std::chrono::milliseconds connect_timeout{800};
  std::chrono::milliseconds receive_timeout{std::chrono::seconds(320)};
  std::chrono::milliseconds retry_interval{400};
  std::chrono::milliseconds give_up{std::chrono::seconds(25)};
};

// The connection to the window's control server.
class ControlClient {
 public:
  // Reads the discovery file and connects; none when any step fails.
  static std::optional<ControlClient> connect(const McpClientEnv& env);
  // Sends one request and reads its reply line; the error says the exchange failed.
  Result<std::string> exchange(const std::string& cmd, const AiJson& args);

 private:
  std::string token_;
  UniqueFd fd_;
  std::string buf_;
};

// One "tools/call": the MCP tool result ({content, isError when it failed}). Never fails.
AiJson mcp_call_tool(std::optional<ControlClient>& slot, const std::string& name, const AiJson& arguments,
                     const McpClientEnv& env = {});

// The tool result of a reply line for the tool `name`.
AiJson mcp_result_of_reply(const std::string& name, std::string_view reply_line);
// {content: [{type: "text", text}]}, and isError true when `error`.
AiJson mcp_text_content(std::string_view text, bool error = false);

}  // namespace calv
