// Microsoft Remote Desktop files: lines "name:type:value", one entry per file.
#include <algorithm>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "ext_import/import_source.hpp"
#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"

namespace calv {

namespace fs = std::filesystem;

// Only the last path component counts, so a dot in a folder name is not taken for an extension.
// "Bureau.RDP" passes because the comparison ignores case. A bare ".rdp" does not, since its only
// dot stands at position 0 and leaves no name before it.
bool is_rdp_file(std::string_view path) {
  std::string_view name = path;
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return iequals_ascii(name.substr(dot + 1), "rdp");
}

// An entry without an address adds a line to `skipped` and gives nullopt, so the caller goes on
// with the next file.
std::optional<ImportRecord> rdp_record(std::string_view text, std::string_view name,
                                       std::vector<std::string>& skipped) {
  std::map<std::string, std::string, std::less<>> settings;
  for (std::string_view line : text_lines(text)) {
    line = trim_white(line);
    std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    // The value is all that follows the second colon, so "full address:s:srv:3390" stores
    // "srv:3390" under "full address". The type between the colons is ignored, and a repeated name
    // overwrites the earlier value.
    settings[to_lower_full(trim_white(line.substr(0, first)))] = std::string(trim_white(line.substr(second + 1)));
  }
  auto get = [&](std::string_view key) -> std::optional<std::string> {
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  };
  std::string address = get("full address").value_or("");
  if (address.empty()) {
    skipped.push_back(fmt::format("{} (pas d'adresse)", name));
    return std::nullopt;
  }
  HostPort hp = split_host_port(address);
  // A port written in the address wins over the "server port" line; 3389 remains when neither
  // gives a usable number.
  std::uint16_t port = 3389;
  if (hp.port) {
    port = *hp.port;
  } else if (auto server_port = get("server port")) {
    port = parse_u16(*server_port).value_or(3389);
  }
  ImportRecord r = imported_entry("RDP", EntryKind::Rdp, name, hp.host, port, to_lower_full(name));
  DomainUser du = split_domain_user(get("username").value_or(""));
  r.username = std::move(du.user);
  // A domain found inside the user name takes precedence over the separate "domain" line.
  r.domain = du.domain.empty() ? get("domain").value_or("") : std::move(du.domain);
  std::string gateway = get("gatewayhostname").value_or("");
  std::string usage = get("gatewayusagemethod").value_or("");
  // A gateway name is dropped when the usage method is "0" or "4"; a missing method keeps it.
  if (!gateway.empty() && usage != "0" && usage != "4") r.rdp_gateway = std::move(gateway);
  return r;
}

// Folders are expanded one level deep and filtered by extension, while a path given directly is
// taken whatever its extension. One unreadable file ends the whole import, but a file without an
// address is only skipped.
ParseResult parse_rdp_files(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    std::error_code ec;
    fs::path path{p};
    if (fs::is_directory(path, ec)) {
      fs::directory_iterator it(path, ec);
      if (ec) return fail("Lecture impossible : " + os_error_text(ec.value()));
      std::vector<fs::path> found;
      for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (is_rdp_file(it->path().filename().string())) found.push_back(it->path());
      }
      // Directory order is unspecified, so sorting gives the same import order on each run; the
      // order of `paths` itself is kept.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(path);
    }
  }
  if (files.empty()) return fail("Choisissez un ou plusieurs fichiers .rdp");
  ParsedSessions out;
  for (const fs::path& file : files) {
    std::string name = sanitize_utf8(file.stem().string());
    auto bytes = read_import_file(file.string());
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto r = rdp_record(decode_text_bom(*bytes), name, out.skipped)) out.records.push_back(std::move(*r));
  }
  return out;
}

}  // namespace calv
