/*
 * Turns typed credentials into a stored entry, making the shared parent folder first when there is
 * none. The caller's data set is changed in place: the folder is appended before its child, and
 * the log line is added last.
 */
#include "model/credential_entry.hpp"

#include <fmt/format.h>

#include "model/activity_log.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

constexpr std::string_view kFolderName = "Identifiants";

// A new entry with every field empty, zero or off, apart from the RDP size of the defaults.
Entry blank_entry(std::uint64_t id, EntryKind kind, std::int64_t now) {
  Entry e;
  e.id = id;
  e.kind = kind;
  e.port = 0;
  e.created = e.modified = now;
  return e;
}

}  // namespace

const Entry* credential_folder(const Data& data) {
  for (const Entry& e : data.entries)
    if (e.kind == EntryKind::Folder && !e.parent && e.name == kFolderName) return &e;
  return nullptr;
}

std::uint64_t create_credential_entry(Data& data, std::string_view name, std::string_view username,
                                      std::string_view domain, const SecretString& password, bool by_ai,
                                      const Clock& clock) {
  const std::int64_t now = now_local_timestamp(clock);
  std::optional<std::uint64_t> folder;
  // The id is kept rather than the pointer, because a later push_back may move the entries and
  // leave the pointer dangling.
  if (const Entry* found = credential_folder(data)) folder = found->id;
  if (!folder) {
    Entry f = blank_entry(alloc_entry_id(data), EntryKind::Folder, now);
    f.name = std::string(kFolderName);
    folder = f.id;
    data.entries.push_back(std::move(f));
  }
  Entry c = blank_entry(alloc_entry_id(data), EntryKind::Credential, now);
  c.parent = folder;
  c.name = std::string(trim_white(name));
  // "CORP\anna" with an empty domain gives domain "CORP" and user "anna". When a domain is passed,
  // the user name is stored whole, backslash included.
  const std::size_t slash = username.find('\\');
  if (domain.empty() && slash != std::string_view::npos) {
    c.domain = std::string(username.substr(0, slash));
    c.username = std::string(username.substr(slash + 1));
  } else {
    c.username = std::string(username);
    c.domain = std::string(domain);
  }
  c.password = password;
  const std::uint64_t id = c.id;
  // Built before c is moved into the list, since its name may be empty afterwards.
  std::string logged = fmt::format("Identifiant créé : {}", c.name);
  data.entries.push_back(std::move(c));
  log_activity(data, std::move(logged), by_ai, clock);
  return id;
}

}  // namespace calv
