// The AI's data tools: listing, selecting, opening, creating, moving and sorting entries,
// reading credentials when the person allows it, importing other tools' sessions. Selecting,
// opening, moving and sorting go through the dispatcher with its refusals for the AI; the
// caller runs them with the AI's frame flag set and the data loaded.
#include <fmt/format.h>

#include <unordered_map>

#include "app/ai/data_tools.hpp"
#include "app/app.hpp"
#include "ext_import/import_source.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

using Json = nlohmann::json;

AiToolAnswer ok(Json value) { return AiToolAnswer{true, std::move(value), {}}; }
// The result stays null on refusal; the caller reads only the error text then.
AiToolAnswer refused(std::string text) { return AiToolAnswer{false, nullptr, std::move(text)}; }

// A member that is a non-negative JSON integer.
std::optional<std::uint64_t> u64_member(const Json& args, const char* name) {
  // A missing member, a wrong type and a negative number all give nothing. 5 is accepted; -1, 2.0
  // and "5" are not.
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end()) return std::nullopt;
  // The JSON library keeps signed and unsigned integers as distinct types, so a non-negative value
  // stored as signed needs the second test.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}
// The same, 0 counting as absent (ids start at 1).
std::optional<std::uint64_t> json_u64_arg(const Json& args, const char* name) {
  auto v = u64_member(args, name);
  return v && *v != 0 ? v : std::nullopt;
}
// A member of another type reads as an empty string, the same as an absent one, so callers can't
// tell the two apart.
std::string json_str_arg(const Json& args, const char* name) {
  if (!args.is_object()) return {};
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Trimming serves only the test; the text comes back with its surrounding spaces.
std::optional<std::string> non_blank(std::string text) {
  if (trim_white(text).empty()) return std::nullopt;
  return text;
}

// Case is ignored and a few French or short names are accepted too. Spaces aren't trimmed, so "
// ssh" is unknown.
std::optional<EntryKind> parse_entry_kind(std::string_view name) {
  const std::string k = to_lower_full(name);
  if (k == "folder" || k == "dossier") return EntryKind::Folder;
  if (k == "rdp") return EntryKind::Rdp;
  if (k == "ssh") return EntryKind::Ssh;
  if (k == "vnc") return EntryKind::Vnc;
  if (k == "telnet") return EntryKind::Telnet;
  if (k == "web") return EntryKind::Web;
  if (k == "powershell") return EntryKind::PowerShell;
  if (k == "command" || k == "cmd") return EntryKind::Command;
  if (k == "credential" || k == "identifiant") return EntryKind::Credential;
  if (k == "rustdesk") return EntryKind::RustDesk;
  return std::nullopt;
}

// Counts from 0, in the order of the given list.
std::optional<std::size_t> position_in(const std::vector<std::uint64_t>& siblings, std::uint64_t id) {
  for (std::size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i] == id) return i;
  return std::nullopt;
}

}  // namespace

// Needs loaded data, which the caller checks. A dispatched action may change the entry list, so
// the branches keep ids across a dispatch and look entries up again instead of using older
// pointers.
AiToolAnswer App::handle_ai_data_tool(std::string_view cmd, const Json& args) {
  Data& data = *doc.data;
  const std::optional<std::uint64_t> id = u64_member(args, "id");
  // A missing or malformed id gives null just like an unknown one, so all of them end in the same
  // refusal.
  auto entry_of = [&](std::optional<std::uint64_t> which) -> Entry* { return which ? find_entry(data, *which) : nullptr; };
  const std::string missing = "Entrée introuvable";

  if (cmd == "list_entries") {
    const std::string query(trim_white(json_str_arg(args, "query")));
    // A limit of 0 is valid and returns only the total.
    const std::uint64_t limit = u64_member(args, "limit").value_or(200);
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> siblings;  // parent (0: root) -> ids
    Json listed = Json::array();
    std::uint64_t total = 0;
    for (const Entry& e : data.entries) {
      if (!query.empty() && !matches_query(e, query)) continue;
      // Counted before the limit is applied, so the client can see that more exist: 350 matches
      // with the default limit give a total of 350 and 200 entries.
      ++total;
      if (listed.size() >= limit) continue;
      const std::uint64_t parent_key = e.parent.value_or(0);
      auto it = siblings.find(parent_key);
      // Each parent's child list is built once and reused for its other children, instead of being
      // rebuilt for every listed entry.
      if (it == siblings.end()) it = siblings.emplace(parent_key, children_ids(data, e.parent)).first;
      // The place among all siblings, including those the query left out, so it may skip numbers
      // in a filtered list.
      const auto position = position_in(it->second, e.id);
      listed.push_back(Json{{"id", e.id},
                            {"name", e.name},
                            {"kind", kind_label(e.kind)},
                            {"host", e.host},
                            {"port", e.port},
                            {"url", e.url},
                            {"username", e.username},
                            {"folder", entry_path_label(data, e.id)},
                            {"folder_id", e.parent ? Json(*e.parent) : Json(nullptr)},
                            {"position", position ? Json(*position) : Json(nullptr)},
                            {"tags", e.tags},
                            {"favorite", e.favorite}});
    }
    return ok(Json{{"total", total}, {"entries", std::move(listed)}});
  }

  if (cmd == "select_entry" || cmd == "open_session") {
    const Entry* e = entry_of(id);
    if (!e) return refused(missing);
    std::optional<std::uint64_t> parent = e->parent;
    // Opens the folders above the entry so that its row can be seen. The bound of 65 steps ends
    // the walk even if parents form a loop.
    for (int steps = 0; parent && steps < 65; ++steps) {
      nav.expanded.insert(*parent);
      const Entry* p = find_entry(data, *parent);
      if (!p) break;
      parent = p->parent;
    }
    // Copied because the first dispatch may change the entries and leave e dangling before the
    // second one needs the id.
    const std::uint64_t which = e->id;
    dispatch(act::SelectEntry{which});
    if (cmd == "open_session") dispatch(act::OpenEntry{which});
    // The answer carries the status text present after the dispatches, or an empty one; this is
    // where the client can read what the application reported.
    return ok(Json{{"id", which}, {"message", window.status ? window.status->text : std::string()}});
  }

  if (cmd == "create_entry") {
    // Kind and name are checked before an id is allocated, so a refused request leaves the data
    // unchanged.
    std::optional<EntryKind> kind = args.is_object() && args.contains("kind") && args["kind"].is_string()
                                        ? parse_entry_kind(args["kind"].get<std::string>())
                                        : std::nullopt;
    if (!kind) return refused("Type inconnu");
    std::string name = json_str_arg(args, "name");
    if (trim_white(name).empty()) return refused("Le nom est obligatoire");
    std::optional<std::uint64_t> parent;
    // A folder_id that is unknown or names something other than a folder is ignored, and the entry
    // is created at the root instead of being refused.
    if (auto f = u64_member(args, "folder_id")) {
      if (const Entry* folder = find_entry(data, *f); folder && folder->kind == EntryKind::Folder) parent = *f;
    }
    Entry e;
    e.id = alloc_entry_id(data);
    const std::int64_t now = now_local_timestamp(*clock);
    e.parent = parent;
    e.kind = *kind;
    e.name = name;
    e.host = json_str_arg(args, "host");
    e.url = json_str_arg(args, "url");
    e.command = json_str_arg(args, "command");
    e.username = json_str_arg(args, "username");
    e.domain = json_str_arg(args, "domain");
    e.notes = json_str_arg(args, "notes");
    e.key_file = json_str_arg(args, "key_file");
    e.extra_args = json_str_arg(args, "extra_args");
    // A port past 65535 is not a port: the kind's own is used, as when none is given.
    auto port = u64_member(args, "port");
    // The range is tested before the narrowing cast, which would otherwise turn 70000 into 4464.
    // 2222 is kept as given.
    e.port = port && *port <= 65535 ? static_cast<std::uint16_t>(*port) : default_port(*kind);
    // Tags that aren't strings are skipped one by one; the others are kept in order.
    if (args.is_object() && args.contains("tags") && args["tags"].is_array())
      for (const Json& t : args["tags"])
        if (t.is_string()) e.tags.push_back(t.get<std::string>());
    e.created = now;
    e.modified = now;
    // Taken before the entry is moved into the list; the log line also has to come before that
    // move because it reads the name.
    const std::uint64_t new_id = e.id;
    log(fmt::format("Entrée créée par l'IA : {}", e.name));
    data.entries.push_back(std::move(e));
    nav.selected = new_id;
    doc.dirty = true;
    return ok(Json{{"id", new_id}});
  }

  if (cmd == "move_entry") {
    const Entry* e = entry_of(id);
    if (!e) return refused(missing);
    std::optional<std::uint64_t> target;
    Placement place = Placement::Into;
    // The first argument present wins, in the order before_id, after_id, folder_id. With none of
    // them, or only zeros, the target stays empty and the placement is Into.
    if (auto b = json_u64_arg(args, "before_id")) {
      target = b;
      place = Placement::Before;
    } else if (auto a = json_u64_arg(args, "after_id")) {
      target = a;
      place = Placement::After;
    } else if (auto f = json_u64_arg(args, "folder_id")) {
      target = f;
    }
    if (target && !find_entry(data, *target)) return refused(fmt::format("Destination {} introuvable", *target));
    const std::uint64_t which = e->id;
    // Cleared first, so that any status found after the dispatch was set by this move and not by
    // an earlier action.
    window.status.reset();
    dispatch(act::MoveEntry{target, which, place});
    if (window.status && window.status->kind != StatusKind::Info) {
      const std::string& text = window.status->text;
      // These refusals are recognised by their wording. Anyone who rewords those messages must
      // update the fragments here, or a refused move would be answered as done. Other warnings
      // fall through, and the answer then gives the entry's actual place.
      if (text.find("protégé") != std::string::npos || text.find("propre contenu") != std::string::npos ||
          text.find("Seul un dossier") != std::string::npos)
        return refused(text);
    }
    // Looked up again after the dispatch, so folder and position describe where the entry really
    // is, not where it was asked to go.
    const Entry* moved = find_entry(data, which);
    std::optional<std::uint64_t> parent = moved ? moved->parent : std::nullopt;
    const auto position = position_in(children_ids(data, parent), which);
    return ok(Json{{"id", which}, {"folder_id", parent ? Json(*parent) : Json(nullptr)}, {"position", position.value_or(0)}});
  }

  if (cmd == "sort_entries") {
    const std::optional<std::uint64_t> folder = json_u64_arg(args, "folder_id");
    // Unlike create_entry, a wrong folder is refused here: ignoring it would widen the sort from
    // one folder to everything.
    if (folder) {
      const Entry* f = find_entry(data, *folder);
      if (!f || f->kind != EntryKind::Folder) return refused("folder_id n'est pas un dossier");
    }
    dispatch(act::SortAlphabetically{folder});
    // Always a string: the folder's id as text, or "tout" when no folder was given.
    return ok(Json{{"sorted", folder ? std::to_string(*folder) : std::string("tout")}});
  }

  // The checks run from the general to the particular: password reading allowed at all, then
  // sensitivity, then where the password is kept. Nothing is resolved until they have passed.
  if (cmd == "get_credentials") {
    const Entry* e = entry_of(id);
    if (!e) return refused(missing);
    const std::string name = e->name;
    if (!data.settings.ai_allow_passwords) {
      log(fmt::format("Lecture d'identifiants refusée à l'IA : {}", name));
      doc.dirty = true;
      return refused(
          "Refusé : la lecture des mots de passe par l'IA est désactivée (Paramètres › Sécurité › Pilotage par IA).");
    }
    // The entry's own level and that of the credential entry that supplies its password.
    if (opening_sensitivity(data, *e) > sensitivity::kNormal && !data.settings.ai_allow_sensitive) {
      log(fmt::format("Lecture d'identifiants refusée à l'IA (entrée sensible) : {}", name));
      doc.dirty = true;
      return refused("Refusé : entrée sensible ou critique (réglable dans Paramètres › Sécurité › Pilotage par IA).");
    }
    // Tested before resolving, because a password held in an external vault can't be returned from
    // the stored data.
    if (resolve_vault_ref(data, *e))
      return refused("Mot de passe gardé dans un coffre externe : il n'est obtenu qu'à l'ouverture de la session.");
    ResolvedCredentials c = resolve_credentials(data, *e);
    // Records the entry's name and never the password; the unsaved mark makes the record last.
    log(fmt::format("Identifiants lus par l'IA : {}", name));
    doc.dirty = true;
    return ok(Json{{"username", c.username}, {"password", std::string(c.password.view())}, {"domain", c.domain}});
  }

  if (cmd == "import_sessions" || cmd == "import_beyondtrust") {
    // This value serves import_beyondtrust, which reads no tool name and passes its path on as
    // given. import_sessions replaces it below.
    ImportSource tool = ImportSource::BeyondTrust;
    std::string path = json_str_arg(args, "path");
    if (cmd == "import_sessions") {
      auto parsed = parse_import_source(json_str_arg(args, "tool"));
      if (!parsed) return refused("Outil inconnu");
      tool = *parsed;
      // A blank path means the tool's default location; any other is used unchanged.
      path = non_blank(path).value_or(default_import_path(tool));
    }
    auto summary = import_sessions(tool, path);
    if (!summary) return refused(std::move(summary.error()));
    return ok(Json{{"summary", *summary}});
  }

  // Reached only if the caller's list of data tools contains a name that has no branch above.
  return refused("Commande inconnue");
}

}  // namespace calv
