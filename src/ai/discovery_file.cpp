/*
 * Writes, removes and reads back the JSON record through which a client finds the window. Writing
 * goes through a temporary file handed to replace_file. Reading uses the request parser, so its
 * nesting limit holds here too, and gives a result only when port and token both have the right
 * type.
 */
#include "ai/discovery_file.hpp"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "ai/control_line.hpp"
#include "base/files.hpp"
#include "base/os_error.hpp"

namespace calv {

std::filesystem::path discovery_file_in(const std::filesystem::path& config_folder) {
  return config_folder / "ai-control.json";
}

std::string discovery_file_text(const DiscoveryInfo& info) {
  AiJson o = AiJson::object();
  o["pid"] = info.pid;
  o["port"] = info.port;
  o["token"] = info.token;
  return o.dump(-1, ' ', false, AiJson::error_handler_t::replace);
}

Result<void> write_discovery_file(const std::filesystem::path& file, const DiscoveryInfo& info) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  // The process id in the name keeps two windows from writing to the same temporary: process 4321
  // uses ".ai-control.json.4321.tmp".
  const std::filesystem::path temporary =
      file.parent_path() / fmt::format(".{}.{}.tmp", file.filename().string(), ::getpid());
  return replace_file(file, temporary, discovery_file_text(info));
}

void remove_discovery_file(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

std::optional<DiscoveryInfo> read_discovery_file(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  auto v = parse_control_line(bytes->view());
  if (!v || !v->is_object()) return std::nullopt;
  auto port = v->find("port");
  auto token = v->find("token");
  // 65536 is refused before the narrowing below, which would turn it into port 0; -1 and 80.5 are
  // not unsigned numbers.
  if (port == v->end() || !port->is_number_unsigned() || port->get<std::uint64_t>() > 65535) return std::nullopt;
  if (token == v->end() || !token->is_string()) return std::nullopt;
  DiscoveryInfo info;
  info.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  info.token = token->get<std::string>();
  // The pid is optional and stays 0 when absent.
  if (auto pid = v->find("pid"); pid != v->end() && pid->is_number_integer()) info.pid = pid->get<std::int64_t>();
  return info;
}

}  // namespace calv
