// MobaXterm's bookmarks: sections [Bookmarks] and [Bookmarks_N], one folder each (SubRep),
// one line per session whose value packs its settings into "#" and "%" separated fields.
#include <fmt/format.h>

#include "ext_import/import_source.hpp"
#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"

namespace calv {

namespace {

struct MobaType {
  std::string_view code;
  EntryKind kind;
  std::string_view label;
};
constexpr MobaType kTypes[] = {
    {"0", EntryKind::Ssh, "SSH"}, {"1", EntryKind::Telnet, "Telnet"}, {"4", EntryKind::Rdp, "RDP"},
    {"5", EntryKind::Vnc, "VNC"}, {"11", EntryKind::Web, "Web"},
};

// MobaXterm writes the session value as "#icon#type%host%…", and real files also as
// " #icon#…" (a space after "=") or ";  logout#icon#…" (no reconnection message): the part
// before the first "#" carries no field the import reads.
std::optional<std::string_view> session_value(std::string_view value) {
  value = trim_white(value);
  if (!value.empty() && value.front() == ';') {
    std::size_t hash = value.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    value.remove_prefix(hash);
  }
  if (value.empty() || value.front() != '#') return std::nullopt;
  return value;
}

}  // namespace

ParseResult parse_mobaxterm(std::string_view path) {
  auto bytes = read_import_file(path);
  if (!bytes) return fail(std::move(bytes.error()));
  return parse_mobaxterm_text(decode_text_bom(*bytes));
}

ParseResult parse_mobaxterm_text(std::string_view text) {
  ParsedSessions out;
  bool seen_bookmarks = false;
  bool in_bookmarks = false;
  std::string folder;
  for (std::string_view line : text_lines(text)) {
    line = trim_white(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string_view name = line.substr(1, line.size() - 2);
      in_bookmarks = name == "Bookmarks" || name.starts_with("Bookmarks_");
      if (in_bookmarks) seen_bookmarks = true;
      folder.clear();
      continue;
    }
    if (!in_bookmarks) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_white(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    if (key == "SubRep") {
      folder.clear();
      for (std::string_view piece : split_all(value, '\\')) {
        piece = trim_white(piece);
        if (piece.empty()) continue;
        if (!folder.empty()) folder += kGroupSep;
        folder += piece;
      }
      continue;
    }
    if (key == "ImgNum") continue;
    auto packed = session_value(value);
    if (!packed) continue;
    std::vector<std::string_view> pieces = split_all(*packed, '#');
    if (pieces.size() < 3) continue;
    std::vector<std::string_view> fields = split_all(pieces[2], '%');
    auto field = [&](std::size_t i) { return i < fields.size() ? trim_white(fields[i]) : std::string_view(); };

    std::string name(key);
    std::string_view type = field(0);
    const MobaType* t = nullptr;
    for (const MobaType& candidate : kTypes)
      if (candidate.code == type) t = &candidate;
    if (!t) {
      out.skipped.push_back(fmt::format("{} (type de session MobaXterm {} non pris en charge)", name, type));
      continue;
    }
    std::string_view host = field(1);
    if (host.empty()) {
      out.skipped.push_back(fmt::format("{} (sans adresse)", name));
      continue;
    }
    bool web = t->kind == EntryKind::Web;
    std::uint16_t port = parse_u16(field(2)).value_or(0);
    ImportRecord r = imported_entry(std::string(t->label), t->kind, name, web ? std::string_view() : host, port,
                                    to_lower_full(fmt::format("{}/{}", folder, name)));
    if (web) r.url = host.find("://") != std::string_view::npos ? std::string(host) : fmt::format("https://{}", host);
    // Field 3 is the user name of SSH, Telnet and RDP sessions; a VNC line keeps its scaling
    // flag there. "<default>" is MobaXterm's word for the default login.
    if (!web && t->kind != EntryKind::Vnc && field(3) != "<default>") {
      DomainUser du = split_domain_user(field(3));
      r.username = std::move(du.user);
      r.domain = std::move(du.domain);
    }
    r.group = folder;
    out.records.push_back(std::move(r));
  }
  if (!seen_bookmarks) return fail("Aucune session MobaXterm dans ce fichier (section [Bookmarks] absente)");
  return out;
}

}  // namespace calv
