/*
 * Turns the sessions parsed from another tool into entries of the data, and picks the parser for a
 * tool and a path. Control runs from parse_import, which yields a ParseResult, through
 * apply_parsed, which stops on an error or an empty result, to apply_import, which does the
 * writing. There each record gets a source key built from the tool's tag and its own key, and that
 * key decides between updating an entry and adding one. The report gathered on the way feeds
 * import_summary, whose text goes to the activity log.
 */
#include "ext_import/apply_import.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "model/activity_log.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

// Folder levels an import may create below its root: with the root and the entry itself the
// deepest import stays within the 64 levels every upward walk of the tree follows.
constexpr std::size_t kMaxGroupLevels = 62;

// A record's key never names the import's own folders ("root", "group:…"): such keys, and
// those already beginning with the escape mark, take one more "~" in front.
std::string escaped_record_key(std::string_view key) {
  // Without the escape, a record keyed "root" under the tag "putty" would get "putty:root", the
  // key of the root folder itself. Escaping a leading "~" too keeps keys apart: "root" becomes
  // "~root", and a record really keyed "~root" becomes "~~root".
  if (key == "root" || key.starts_with("group:") || key.starts_with("~")) return "~" + std::string(key);
  return std::string(key);
}

std::string source_key_of(std::string_view tag, std::string_view key) {
  // The format below puts the tag in front again, so "bt:42" must lose its prefix or it would end
  // as "bt:bt:42". The prefix goes before the escape is decided: "bt:root" is seen as "root" and
  // ends as "bt:~root".
  if (tag == "bt" && key.starts_with("bt:")) key.remove_prefix(3);
  return fmt::format("{}:{}", tag, escaped_record_key(key));
}

// Takes an id from the data but does not store the folder: the caller must push it into
// data.entries.
Entry new_folder(Data& data, std::optional<std::uint64_t> parent, std::string name, std::string source_key,
                 std::int64_t now) {
  Entry f;
  f.id = alloc_entry_id(data);
  f.kind = EntryKind::Folder;
  f.parent = parent;
  f.name = std::move(name);
  f.source_key = std::move(source_key);
  f.port = 0;
  f.created = now;
  f.modified = now;
  return f;
}

}  // namespace

std::string_view kind_import_label(EntryKind kind) noexcept {
  switch (kind) {
    case EntryKind::Rdp: return "RDP";
    case EntryKind::Ssh: return "SSH";
    case EntryKind::Vnc: return "VNC";
    case EntryKind::Telnet: return "Telnet";
    case EntryKind::Web: return "Web";
    default: return "Autre";
  }
}

ImportRecord imported_entry(std::string label, EntryKind kind, std::string_view name, std::string_view host,
                            std::uint16_t port, std::string key) {
  ImportRecord r;
  r.label = std::move(label);
  r.kind = kind;
  r.name = std::string(trim_white(name));
  r.host = std::string(trim_white(host));
  r.port = port != 0 ? port : default_port(kind);
  r.key = std::move(key);
  return r;
}

ImportReport apply_import(Data& data, std::string_view tag, std::string_view root_name, ParsedSessions parsed,
                          bool by_ai, const Clock& clock) {
  const std::int64_t now = now_local_timestamp(clock);
  const std::string root_key = fmt::format("{}:root", tag);
  const std::string group_prefix = fmt::format("{}:group:", tag);
  ImportReport report;

  std::uint64_t root_id = 0;
  bool have_root = false;
  // The root is a folder: an entry of another kind that carries the key (a damaged or edited
  // file) must not receive the imported folders and sessions.
  for (const Entry& e : data.entries) {
    // Only the key and the kind are compared, so a root folder renamed since an earlier import is
    // still found and keeps its name.
    if (e.source_key == root_key && e.kind == EntryKind::Folder) {
      root_id = e.id;
      have_root = true;
      break;
    }
  }
  if (!have_root) {
    Entry root = new_folder(data, std::nullopt, std::string(root_name), root_key, now);
    root_id = root.id;
    data.entries.push_back(std::move(root));
    ++report.folders_created;
  }

  // Group folders and entries by source key, the later one winning; the import's own folders,
  // and folders at all, are never an entry to update (turning a folder into a session would
  // leave its children under a session).
  std::unordered_map<std::string, std::uint64_t> groups;
  // Entries are remembered by index, not by pointer: the push_backs below may reallocate
  // data.entries, while an index stays right as long as nothing is removed or reordered.
  std::unordered_map<std::string, std::size_t> entries;
  groups.reserve(64);
  entries.reserve(data.entries.size() + parsed.records.size());
  for (std::size_t i = 0; i < data.entries.size(); ++i) {
    const Entry& e = data.entries[i];
    if (e.source_key.empty()) continue;
    bool own_folder = e.source_key == root_key || e.source_key.starts_with(group_prefix);
    if (own_folder) {
      if (e.kind == EntryKind::Folder && e.source_key != root_key) groups[e.source_key] = e.id;
      continue;
    }
    if (e.kind != EntryKind::Folder) entries[e.source_key] = i;
  }

  std::unordered_map<std::string, std::size_t> seen_keys;
  seen_keys.reserve(parsed.records.size());
  std::string path_key;
  std::string lowered;
  for (ImportRecord& r : parsed.records) {
    // A new key starts at 0, so its first sighting counts 1 and keeps the key; a second "web"
    // becomes "web#2". The number follows the order of the records, so repeated keys find the same
    // entries again only if the parser delivers them in the same order.
    std::size_t occurrence = ++seen_keys[r.key];
    std::string key = occurrence == 1 ? r.key : fmt::format("{}#{}", r.key, occurrence);
    std::string source_key = source_key_of(tag, key);

    auto label = std::find_if(report.labels.begin(), report.labels.end(),
                              [&](const auto& p) { return p.first == r.label; });
    if (label == report.labels.end()) {
      report.labels.emplace_back(r.label, 1);
    } else {
      ++label->second;
    }

    std::uint64_t folder = root_id;
    path_key.clear();
    std::size_t levels = 0;
    for (std::string_view piece : split_all(r.group, kGroupSep[0])) {
      piece = trim_white(piece);
      if (piece.empty()) continue;
      // Deeper names are dropped, not refused: the 63rd one ends the loop and the session goes
      // into the 62nd folder.
      if (++levels > kMaxGroupLevels) break;
      // Folders are matched on the lower-cased path below the root, so "Prod" and "PROD" share one
      // folder, which keeps the spelling it was created with. As the whole path is in the key, a
      // "Web" under "Paris" and a "Web" under "Lyon" stay apart.
      to_lower_full_into(piece, lowered);
      if (!path_key.empty()) path_key += kGroupSep;
      path_key += lowered;
      std::string gkey = group_prefix + path_key;
      auto found = groups.find(gkey);
      if (found != groups.end()) {
        folder = found->second;
        continue;
      }
      // gkey is copied here because the map then takes it by move. Registering the folder at once
      // lets the next record of the same group reuse it.
      Entry f = new_folder(data, folder, std::string(piece), gkey, now);
      folder = f.id;
      groups.emplace(std::move(gkey), f.id);
      data.entries.push_back(std::move(f));
      ++report.folders_created;
    }

    auto existing = entries.find(source_key);
    if (existing != entries.end()) {
      // An update leaves the id, the parent and the creation time alone, so an entry moved
      // elsewhere in the tree stays there even when its record names another group.
      Entry& e = data.entries[existing->second];
      e.kind = r.kind;
      e.name = std::move(r.name);
      e.host = std::move(r.host);
      e.port = r.port;
      e.url = std::move(r.url);
      e.tags = std::move(r.tags);
      e.notes = std::move(r.notes);
      // While credential_id is set, the entry keeps its username and domain, and the record's are
      // dropped.
      if (!e.credential_id) {
        e.username = std::move(r.username);
        e.domain = std::move(r.domain);
      }
      // These three change only when the record brings a value, so one filled in by hand survives
      // a source that lacks it. The url, tags and notes above are replaced even by empty values.
      if (!r.key_file.empty()) e.key_file = std::move(r.key_file);
      if (!r.ssh_jump.empty()) e.ssh_jump = std::move(r.ssh_jump);
      if (!r.rdp_gateway.empty()) e.rdp_gateway = std::move(r.rdp_gateway);
      e.modified = now;
      ++report.updated;
      continue;
    }
    Entry e;
    e.id = alloc_entry_id(data);
    e.parent = folder;
    e.kind = r.kind;
    e.name = std::move(r.name);
    e.host = std::move(r.host);
    e.port = r.port;
    e.url = std::move(r.url);
    e.username = std::move(r.username);
    e.domain = std::move(r.domain);
    e.tags = std::move(r.tags);
    e.notes = std::move(r.notes);
    e.key_file = std::move(r.key_file);
    e.ssh_jump = std::move(r.ssh_jump);
    e.rdp_gateway = std::move(r.rdp_gateway);
    e.source_key = source_key;
    e.created = now;
    e.modified = now;
    // The size before the push_back is the index the new entry is about to get, so this line must
    // come first. source_key can be moved because e already holds its copy.
    entries[std::move(source_key)] = data.entries.size();
    data.entries.push_back(std::move(e));
    ++report.created;
  }

  // The skipped texts must be in the report before the summary is built, since import_summary
  // counts them.
  report.skipped = std::move(parsed.skipped);
  log_activity(data, fmt::format("Import {} : {}", root_name, import_summary(report)), by_ai, clock);
  return report;
}

std::string import_summary(const ImportReport& report) {
  std::string labels;
  for (const auto& [label, count] : report.labels) {
    if (!labels.empty()) labels += ", ";
    labels += fmt::format("{} : {}", label, count);
  }
  std::string out = fmt::format("{} créée(s), {} mise(s) à jour, {} dossier(s) créé(s) — {}", report.created,
                                report.updated, report.folders_created, labels);
  if (!report.skipped.empty()) out += fmt::format(" — {} ligne(s) ignorée(s)", report.skipped.size());
  return out;
}

ParseResult parse_import(ImportSource tool, std::string_view path_text) {
  std::string_view path = trim_white(path_text);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  switch (tool) {
    case ImportSource::BeyondTrust: {
      // The CSV parser takes bytes, so the file is read here; the other parsers receive the path
      // or paths.
      auto bytes = read_import_file(path);
      if (!bytes) return fail(std::move(bytes.error()));
      return parse_jump_items_csv(*bytes);
    }
    case ImportSource::MRemoteNG: return parse_mremoteng(path);
    case ImportSource::MobaXterm: return parse_mobaxterm(path);
    case ImportSource::PuTTY: return parse_putty_sessions(path);
    case ImportSource::Remmina: return parse_remmina_profiles(path);
    case ImportSource::OpenSsh: return parse_ssh_config(path);
    // Only the outer quotes are gone by now: "a.rdp";"b.rdp" arrives as a.rdp";"b.rdp, and
    // split_import_paths strips the inner quotes piece by piece.
    case ImportSource::RdpFiles: return parse_rdp_files(split_import_paths(path));
  }
  return fail("Aucune session trouvée dans ce fichier");
}

Result<ImportReport> apply_parsed(Data& data, ImportSource tool, ParseResult parsed, bool by_ai,
                                  const Clock& clock) {
  if (!parsed) return fail(std::move(parsed.error()));
  // Checked before apply_import, which would otherwise create the root folder and log an import of
  // nothing. The message quotes the first skipped text as a sample of the reasons.
  if (parsed->records.empty()) {
    if (!parsed->skipped.empty())
      return fail(fmt::format("Aucune session importable ({} ignorée(s) : {}…)", parsed->skipped.size(),
                              parsed->skipped.front()));
    return fail("Aucune session trouvée dans ce fichier");
  }
  const ImportSourceInfo& info = import_source_info(tool);
  return apply_import(data, info.tag, info.root_name, std::move(*parsed), by_ai, clock);
}

Result<ImportReport> import_sessions_from(Data& data, ImportSource tool, std::string_view path_text, bool by_ai,
                                          const Clock& clock) {
  return apply_parsed(data, tool, parse_import(tool, path_text), by_ai, clock);
}

}  // namespace calv
