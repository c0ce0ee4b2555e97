// PuTTY's sessions folder (one file per session, its name percent-encoded) and Remmina's
// profiles folder (one .remmina file per connection).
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

namespace {

// Returns -1 for a character that is no hex digit. As 0 is a valid digit, callers must test for >=
// 0, not for non-zero.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The folder named by the path text, or the tool's own sentence.
Result<fs::path> sessions_folder(std::string_view path, std::string_view refusal) {
  // An empty path, a path that is not a folder and one that cannot be examined all give the
  // caller's refusal text, which tells the person what to choose.
  if (path.empty()) return fail(std::string(refusal));
  std::error_code ec;
  fs::path folder{std::string(path)};
  if (!fs::is_directory(folder, ec) || ec) return fail(std::string(refusal));
  return folder;
}

// The folder's entries (not its sub-folders' ones), each with its file name.
Result<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail("Lecture impossible : " + os_error_text(ec.value()));
  std::vector<fs::directory_entry> out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

// Key=value lines; a later key replaces an earlier one.
std::map<std::string, std::string, std::less<>> key_values(std::string_view text) {
  // std::less<> lets value_of search with a string_view without building a string for each lookup.
  std::map<std::string, std::string, std::less<>> out;
  for (std::string_view line : text_lines(text)) {
    // Only the first "=" splits the line, so a value may hold others. The value is stored
    // untrimmed, and value_of trims it on reading.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    out[std::string(trim_white(line.substr(0, eq)))] = std::string(line.substr(eq + 1));
  }
  return out;
}

// A missing key and a blank value both come back as the empty text, so callers treat them alike.
std::string value_of(const std::map<std::string, std::string, std::less<>>& kv, std::string_view key) {
  auto it = kv.find(key);
  return it == kv.end() ? std::string() : std::string(trim_white(it->second));
}

// GKeyFile's escapes in Remmina's values: "\\" "\s" "\n" "\t" "\r"; any other pair is kept.
std::string gkeyfile_unescape(std::string_view value) {
  if (value.find('\\') == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // A backslash that ends the value has no partner and is kept. The same test keeps the read of
    // the next character inside the text.
    if (c != '\\' || i + 1 == value.size()) {
      out += c;
      continue;
    }
    // Both characters of a pair are consumed together, so two backslashes followed by "n" give one
    // backslash and an "n", not a line break.
    char next = value[++i];
    switch (next) {
      case '\\': out += '\\'; break;
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

struct RemminaProtocol {
  std::string_view upper;
  EntryKind kind;
  std::string_view label;
};
// The first column must stay in upper case, because remmina_record compares it with the
// upper-cased protocol of the profile. A protocol absent from this table makes the profile skipped
// with a reason.
constexpr RemminaProtocol kRemminaProtocols[] = {
    {"RDP", EntryKind::Rdp, "RDP"},
    {"SSH", EntryKind::Ssh, "SSH"},
    {"VNC", EntryKind::Vnc, "VNC"},
    {"WWW", EntryKind::Web, "Web"},
};

// A file name's extension as Remmina and .rdp files use it: after the last dot, none when the
// only dot starts the name.
std::string_view extension_of(std::string_view name) {
  // A file called just ".remmina" has no extension here, so parse_remmina_profiles leaves it out
  // and the base names it cuts are not empty.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

std::string putty_session_name(std::string_view file_name) {
  std::string raw = sanitize_utf8(file_name);
  std::string bytes;
  bytes.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A "%" counts as an escape only when two hex digits follow: "My%20Server" gives 2 * 16 + 0 =
    // 32, a space, hence "My Server", while "100%" keeps its sign.
    if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    } else {
      bytes += raw[i];
    }
  }
  // The decoded bytes may form invalid UTF-8 even though the file name was already cleaned, for
  // instance from a lone "%FF", so the result is cleaned a second time.
  return sanitize_utf8(bytes);
}

std::optional<ImportRecord> putty_record(std::string_view text, std::string_view name,
                                         std::vector<std::string>& skipped) {
  const auto settings = key_values(text);
  std::string host_name = value_of(settings, "HostName");
  // The address is checked before the protocol, so a session lacking both is reported for its
  // address. "Default Settings" without an address is passed over without a skipped text.
  if (host_name.empty()) {
    if (name != "Default Settings") skipped.push_back(fmt::format("{} (sans adresse)", name));
    return std::nullopt;
  }
  std::string protocol = to_lower_full(value_of(settings, "Protocol"));
  EntryKind kind;
  // A session that names no protocol is taken as SSH.
  if (protocol.empty() || protocol == "ssh") {
    kind = EntryKind::Ssh;
  } else if (protocol == "telnet") {
    kind = EntryKind::Telnet;
  } else {
    skipped.push_back(fmt::format("{} (protocole {} non pris en charge)", name, protocol));
    return std::nullopt;
  }
  std::string port_text = value_of(settings, "PortNumber");
  // "0x16" is read as hexadecimal and gives 22, while "22" is read as decimal. A missing or
  // unreadable port becomes 0 below, which imported_entry replaces with the default port of the
  // kind.
  std::optional<std::uint16_t> port =
      port_text.starts_with("0x") ? parse_u16_hex(std::string_view(port_text).substr(2)) : parse_u16(port_text);
  std::string user = value_of(settings, "UserName");
  std::string host = host_name;
  // "alice@web01" gives the host web01, and the user alice only when UserName is empty. The part
  // before the "@" leaves the host in both cases.
  if (std::size_t at = host_name.find('@'); at != std::string::npos) {
    host = host_name.substr(at + 1);
    if (user.empty()) user = host_name.substr(0, at);
  }
  ImportRecord r =
      imported_entry(std::string(kind_import_label(kind)), kind, name, host, port.value_or(0), to_lower_full(name));
  r.username = std::move(user);
  std::string key_file = value_of(settings, "PublicKeyFile");
  // With "id.ppk", the last 4 characters are cut and "id" is used if such a file exists beside it;
  // otherwise the .ppk path stays. The ending is matched without regard to case.
  if (!key_file.empty() && to_lower_full(key_file).ends_with(".ppk")) {
    std::string bare = key_file.substr(0, key_file.size() - 4);
    if (exists_followed(fs::path(bare))) key_file = bare;
  }
  r.key_file = std::move(key_file);
  return r;
}

ParseResult parse_putty_sessions(std::string_view path) {
  auto folder = sessions_folder(path, "Choisissez le dossier des sessions PuTTY (~/.putty/sessions)");
  if (!folder) return fail(std::move(folder.error()));
  auto listed = list_folder(*folder);
  if (!listed) return fail(std::move(listed.error()));
  // Every file is read before any session is made: one unreadable file ends the import.
  std::vector<std::pair<std::string, std::string>> sessions;  // name, text
  for (const fs::directory_entry& entry : *listed) {
    std::error_code ec;
    // Sub-folders and other special entries are passed over instead of ending the import.
    if (!entry.is_regular_file(ec) || ec) continue;
    auto bytes = read_import_file(entry.path().string());
    if (!bytes) return fail(std::move(bytes.error()));
    sessions.emplace_back(putty_session_name(entry.path().filename().string()), decode_text_bom(*bytes));
  }
  ParsedSessions out;
  for (const auto& [name, text] : sessions)
    if (auto r = putty_record(text, name, out.skipped)) out.records.push_back(std::move(*r));
  return out;
}

std::optional<ImportRecord> remmina_record(std::string_view text, std::string_view base_name,
                                           std::vector<std::string>& skipped) {
  std::map<std::string, std::string, std::less<>> settings;
  bool in_section = false;
  for (std::string_view line : text_lines(text)) {
    line = trim_white(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // Each section header sets the flag again, so keys before the [remmina] section or in
      // another section are ignored.
      in_section = iequals_ascii(line.substr(1, line.size() - 2), "remmina");
      continue;
    }
    if (!in_section) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Trimming comes before unescaping, so a space written as "\s" at either end of the value is
    // not cut here.
    settings[std::string(trim_white(line.substr(0, eq)))] = gkeyfile_unescape(trim_white(line.substr(eq + 1)));
  }
  auto get = [&](std::string_view key) {
    auto it = settings.find(key);
    return it == settings.end() ? std::string() : it->second;
  };
  std::string name = get("name");
  // The file's base name stands in for a missing name. It is also the record's key below, so
  // renaming a connection inside its profile updates the same entry at the next import.
  if (name.empty()) name = std::string(base_name);
  std::string protocol = to_upper_full(get("protocol"));
  const RemminaProtocol* p = nullptr;
  for (const RemminaProtocol& candidate : kRemminaProtocols)
    if (candidate.upper == protocol) p = &candidate;
  if (!p) {
    skipped.push_back(fmt::format("{} (protocole {} non pris en charge)", name, protocol));
    return std::nullopt;
  }
  std::string server = get("server");
  if (server.empty()) {
    skipped.push_back(fmt::format("{} (sans adresse)", name));
    return std::nullopt;
  }
  HostPort hp = split_host_port(server);
  bool web = p->kind == EntryKind::Web;
  ImportRecord r = imported_entry(std::string(p->label), p->kind, name, web ? std::string() : hp.host,
                                  hp.port.value_or(0), to_lower_full(base_name));
  if (web) r.url = hp.host.find("://") != std::string::npos ? hp.host : fmt::format("https://{}", hp.host);
  DomainUser du = split_domain_user(get("username"));
  r.username = std::move(du.user);
  // A domain written in the username, as in "CORP\alice", wins over the separate "domain" key.
  r.domain = du.domain.empty() ? get("domain") : std::move(du.domain);
  // The pieces are views into the value: it must outlive the loop.
  const std::string group = get("group");
  for (std::string_view piece : split_all(group, '/')) {
    piece = trim_white(piece);
    // Empty pieces are dropped, so "Paris//Web" and "Paris/Web" give the same group. The separator
    // is changed to the one apply_import splits on.
    if (piece.empty()) continue;
    if (!r.group.empty()) r.group += kGroupSep;
    r.group += piece;
  }
  if (p->kind == EntryKind::Ssh) r.key_file = get("ssh_privatekey");
  // Only an explicit "0" turns the gateway off; a profile without gateway_usage still brings its
  // gateway_server.
  if (p->kind == EntryKind::Rdp && get("gateway_usage") != "0") r.rdp_gateway = get("gateway_server");
  return r;
}

ParseResult parse_remmina_profiles(std::string_view path) {
  auto folder = sessions_folder(path, "Choisissez le dossier des profils Remmina (~/.local/share/remmina)");
  if (!folder) return fail(std::move(folder.error()));
  auto listed = list_folder(*folder);
  if (!listed) return fail(std::move(listed.error()));
  std::vector<fs::path> profiles;
  for (const fs::directory_entry& entry : *listed) {
    std::string file = entry.path().filename().string();
    if (extension_of(file) == "remmina") profiles.push_back(entry.path());
  }
  // Sorting makes the record order independent of the folder listing. It matters because base
  // names are lower-cased into keys: "Web.remmina" and "web.remmina" share one, and apply_import
  // numbers the second "#2" by its position.
  std::sort(profiles.begin(), profiles.end());
  ParsedSessions out;
  for (const fs::path& profile : profiles) {
    std::string file = profile.filename().string();
    // The extension test above guarantees the 8 characters removed here: "web01.remmina" has 13,
    // which leaves the 5 of "web01".
    std::string base = sanitize_utf8(std::string_view(file).substr(0, file.size() - std::string_view(".remmina").size()));
    auto bytes = read_import_file(profile.string());
    // One unreadable profile ends the import, and the records gathered so far are discarded with
    // it.
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto r = remmina_record(decode_text_bom(*bytes), base, out.skipped)) out.records.push_back(std::move(*r));
  }
  return out;
}

}  // namespace calv
