// BeyondTrust's export of Jump Items: one CSV text holding one table per kind of Jump Item,
// each introduced by a title row and a header row whose first cell is "Name".
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"

namespace calv {

namespace {

using Row = std::vector<std::string>;
using ColumnMap = std::unordered_map<std::string, std::size_t>;

// Reads the text in one pass, with quoted as the mode switch: inside quotes a comma, line feed or
// carriage return belongs to the cell. A blank line gives a row of one empty cell, so no row is
// without cells, and row numbers count CSV records, not physical lines.
std::vector<Row> csv_rows(std::string_view text) {
  std::vector<Row> rows;
  Row row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
      continue;
    }
    switch (c) {
      case '\n':
        row.push_back(std::move(cell));
        cell.clear();
        rows.push_back(std::move(row));
        row.clear();
        break;
      case '\r': break;
      case ',':
        row.push_back(std::move(cell));
        cell.clear();
        break;
      case '"': quoted = true; break;
      default: cell += c;
    }
  }
  // Keeps a last row that has no line feed. "a," at the end still gives two cells because row is
  // not empty, while a text ending in a line feed adds nothing.
  if (!(row.empty() && cell.empty())) {
    row.push_back(std::move(cell));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string prepared(std::string_view cell) {
  cell = trim_white(cell);
  if (!cell.empty() && cell.front() == '\'') cell.remove_prefix(1);
  return std::string(trim_white(cell));
}

// Lower-cased names make lookups ignore case; of two equal headers the later column wins.
ColumnMap index_csv_columns(const Row& header) {
  ColumnMap map;
  for (std::size_t i = 0; i < header.size(); ++i) map[to_lower_full(prepared(header[i]))] = i;
  return map;
}

// A missing column, a row cut short and a blank cell give the same "", so callers treat an absent
// column as an empty value.
std::string csv_column(const ColumnMap& map, const Row& row, std::string_view name) {
  auto it = map.find(to_lower_full(name));
  if (it == map.end() || it->second >= row.size()) return {};
  return prepared(row[it->second]);
}

}  // namespace

std::vector<std::string> split_bt_tags(std::string_view comments, std::string_view tag) {
  std::vector<std::string> tags;
  for (std::string_view piece : split_all(comments, ',')) {
    piece = trim_white(piece);
    // The limit counts UTF-8 bytes, so accented letters weigh more, and it does not apply to the
    // separate tag argument.
    if (!piece.empty() && piece.size() <= 40) tags.emplace_back(piece);
  }
  if (!tag.empty()) tags.emplace_back(tag);
  tags.emplace_back("beyondtrust");
  // unique removes only neighbours, hence the sort first: "prod, db,prod" with tag "db" ends as
  // beyondtrust, db, prod.
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  return tags;
}

// Walks the rows with two pieces of state, the current title and column map, which stay in force
// until a later title or header row replaces them. Unusable data rows are noted in skipped and the
// walk goes on.
ParseResult parse_jump_items_csv(std::string_view bytes) {
  std::string text = decode_text_bom(bytes);
  std::vector<Row> rows = csv_rows(text);
  ParsedSessions out;
  std::string title;
  std::optional<ColumnMap> columns;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const Row& row = rows[index];
    const std::size_t number = index + 1;
    std::size_t filled = 0;
    for (const std::string& cell : row)
      if (!trim_white(cell).empty()) ++filled;
    if (filled == 0) continue;
    // A lone filled cell is a title just when the next row is a header; otherwise it may be a
    // record with nothing but a name. This test has to precede the data path, because the previous
    // table's columns are still set.
    if (filled == 1 && index + 1 < rows.size() && !rows[index + 1].empty() && prepared(rows[index + 1][0]) == "Name") {
      title = prepared(row[0]);
      continue;
    }
    if (prepared(row[0]) == "Name") {
      columns = index_csv_columns(row);
      continue;
    }
    if (!columns) {
      out.skipped.push_back(fmt::format("ligne {} hors tableau", number));
      continue;
    }
    auto cell = [&](std::string_view name) { return csv_column(*columns, row, name); };
    std::string name = cell("Name");
    if (name.empty()) {
      out.skipped.push_back(fmt::format("ligne {} sans nom", number));
      continue;
    }
    HostPort hp = split_host_port(cell("Hostname / IP"));
    std::string lower_title = to_lower_full(title);
    EntryKind kind;
    std::uint16_t port;
    // The first matching word decides, so a title "SSH Tunnel" would count as SSH, not as a
    // tunnel.
    if (lower_title.find("rdp") != std::string::npos) {
      kind = EntryKind::Rdp;
      port = hp.port.value_or(3389);
    } else if (lower_title.find("ssh") != std::string::npos || lower_title.find("telnet") != std::string::npos ||
               lower_title.find("shell") != std::string::npos) {
      kind = to_lower_full(cell("Protocol")).find("telnet") != std::string::npos ? EntryKind::Telnet : EntryKind::Ssh;
      // The Port column wins over a port in the host, then comes the default: "sw1:2022" gives
      // 2022 with Port empty, but 2200 with Port 2200.
      port = parse_u16(cell("Port")).value_or(hp.port.value_or(kind == EntryKind::Telnet ? 23 : 22));
    } else if (lower_title.find("web") != std::string::npos) {
      kind = EntryKind::Web;
      port = 443;
    } else if (lower_title.find("vnc") != std::string::npos) {
      kind = EntryKind::Vnc;
      port = hp.port.value_or(5900);
    } else if (lower_title.find("tunnel") != std::string::npos) {
      kind = EntryKind::Tunnel;
      port = hp.port.value_or(0);
    } else {
      out.skipped.push_back(fmt::format("ligne {} : section « {} » non prise en charge", number, title));
      continue;
    }
    ImportRecord r;
    r.label = title;
    r.kind = kind;
    r.name = name;
    r.host = hp.host;
    r.port = port;
    if (kind == EntryKind::Web) {
      r.url = cell("URL");
      if (r.url.empty() && !hp.host.empty()) r.url = fmt::format("https://{}", hp.host);
    } else if (kind == EntryKind::Tunnel) {
      r.url = cell("URL");
    }
    r.username = cell("Username");
    r.domain = cell("Domain");
    r.group = cell("Asset Group");
    if (r.group.empty()) r.group = "Sans groupe";
    std::string comments = cell("Comments");
    r.tags = split_bt_tags(comments, cell("Tag"));
    const std::pair<std::string_view, std::string> notes[] = {
        {"Commentaires", comments},
        {"Section BeyondTrust", title},
        {"Passerelle (Jumpoint)", cell("Gateway")},
        {"Type", cell("Type")},
        {"Statut", cell("Status")},
        {"Dernier accès", cell("Last Accessed")},
        {"Stratégie de session", cell("Session Policy")},
        {"Tunnels", cell("Tunnels")},
        {"Base de données", cell("Database")},
        {"Application distante", cell("RemoteApp Name")},
        {"Système cible", cell("Target System")},
        {"Type d'identifiant", cell("Credential Type")},
    };
    // Empty cells and the literal "None" leave no line, so a table lacking some of these columns
    // needs no special case.
    for (const auto& [label, value] : notes) {
      if (value.empty() || value == "None") continue;
      if (!r.notes.empty()) r.notes += '\n';
      r.notes += fmt::format("{} : {}", label, value);
    }
    // Port and user are not part of the key, so rows that differ only there share one; letter case
    // does not count either.
    r.key = fmt::format("bt:{}:{}:{}", to_lower_full(title), to_lower_full(name), to_lower_full(hp.host));
    out.records.push_back(std::move(r));
  }
  // Fails when no row gave a record, even if some were skipped; with at least one record, the
  // skipped lines travel along in the result.
  if (out.records.empty())
    return fail(
        "Aucune session reconnue : le fichier n'a pas le format d'un export BeyondTrust (sections + en-tête « "
        "Name,Hostname / IP,… »)");
  return out;
}

}  // namespace calv
