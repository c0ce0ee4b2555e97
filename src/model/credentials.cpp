/*
 * Decides which entry supplies another entry's credentials and derives passwords, SSH keys, vault
 * references and sensitivity from that decision. The two lookups, by list scan and by index, share
 * one template, so they follow the same order of preference. The source pointer they return points
 * into the data set or at the entry passed in, so it must not be kept across changes to the entry
 * list.
 */
#include "model/credentials.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "base/utf8.hpp"
#include "model/tree_ops.hpp"

namespace calv {
namespace {

// Entries of these kinds answer with their own fields even when those are empty: the search stops
// at them before any link, parent or default is looked at.
bool supplies_itself(EntryKind kind) { return kind == EntryKind::Credential || kind == EntryKind::RustDesk; }

// True when the text holds something other than Unicode white space. A byte that is not valid
// UTF-8 counts as something.
bool not_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    if (!decode_utf8(text, pos, cp)) return true;
    if (!u_isUWhiteSpace(static_cast<UChar32>(cp))) return true;
  }
  return false;
}

// A passphrase without a key file still counts as a key, which stops the search for another one. A
// key file made of white space alone does not.
bool has_key(const Entry& e) { return not_blank(e.key_file) || !e.key_passphrase.empty(); }

ResolvedSshKey copy_key(const Entry& from, std::uint64_t id) {
  return ResolvedSshKey{from.key_file, from.key_passphrase, id};
}

}  // namespace

std::uint8_t effective_sensitivity(const Data& data, std::uint64_t id) {
  std::uint8_t level = 0;
  std::optional<std::uint64_t> current = id;
  // In a parent cycle the walk rereads the same entries until the count runs out, which cannot
  // change a maximum. An entry of level 0 in a folder of level 1 under a folder of level 2 yields
  // 2.
  for (int visited = 0; current && visited < kSensitivityWalk; ++visited) {
    const Entry* e = find_entry(data, *current);
    if (!e) break;
    level = std::max(level, e->sensitivity);
    current = e->parent;
  }
  return std::min<std::uint8_t>(level, sensitivity::kCritical);
}

namespace {

// find_credential_source with entries looked up through `find` (id -> entry or null).
template <class Find>
CredentialLookup credential_source_through(const Data& data, const Entry& entry, const Find& find) {
  // A link to an entry that no longer exists gives null, just like no link, so the search goes on
  // to the next candidate instead of failing.
  auto linked = [&](const std::optional<std::uint64_t>& link) -> const Entry* { return link ? find(*link) : nullptr; };
  if (supplies_itself(entry.kind)) return {&entry, CredentialSource::own()};
  if (const Entry* cred = linked(entry.credential_id)) return {cred, CredentialSource::credential(cred->id)};
  // The domain alone does not make an entry its own source.
  if (!entry.username.empty() || !entry.password.empty() || entry.vault_id) return {&entry, CredentialSource::own()};
  std::optional<std::uint64_t> up = entry.parent;
  for (int examined = 0; up && examined < kCredentialWalk; ++examined) {
    const Entry* ancestor = find(*up);
    if (!ancestor) break;
    // Only an ancestor's link counts, never its own user name or password.
    if (const Entry* cred = linked(ancestor->credential_id))
      return {cred, CredentialSource::inherited(ancestor->id, cred->id)};
    up = ancestor->parent;
  }
  if (const Entry* cred = linked(data.settings.default_credential_id))
    return {cred, CredentialSource::default_credential(cred->id)};
  return {nullptr, CredentialSource::none()};
}

ResolvedCredentials copy_credentials(const Entry* src) {
  if (!src) return {};
  return ResolvedCredentials{src->username, src->password, src->domain};
}

}  // namespace

CredentialLookup find_credential_source(const Data& data, const Entry& entry) {
  return credential_source_through(data, entry, [&](std::uint64_t id) { return find_entry(data, id); });
}

CredentialLookup find_credential_source(const Data& data, const EntryIndex& index, const Entry& entry) {
  return credential_source_through(data, entry, [&](std::uint64_t id) { return find_entry(data, index, id); });
}

CredentialSource credential_source(const Data& data, const Entry& entry) {
  return find_credential_source(data, entry).report;
}

std::uint8_t credential_source_sensitivity(const Data& data, const Entry& entry) {
  const CredentialSource s = credential_source(data, entry);
  // An entry that is its own source adds nothing here; opening_sensitivity counts that entry's
  // level separately.
  if (s.kind == CredentialSource::Kind::Own || s.kind == CredentialSource::Kind::None) return 0;
  return effective_sensitivity(data, s.credential_id);
}

std::uint8_t opening_sensitivity(const Data& data, const Entry& entry) {
  // With id 0 there is no lookup in the tree, but a linked or default credential still raises the
  // result.
  const std::uint8_t own = entry.id ? effective_sensitivity(data, entry.id) : 0;
  return std::max(own, credential_source_sensitivity(data, entry));
}

ResolvedCredentials resolve_credentials(const Data& data, const Entry& entry) {
  return copy_credentials(find_credential_source(data, entry).source);
}

ResolvedCredentials resolve_credentials(const Data& data, const EntryIndex& index, const Entry& entry) {
  return copy_credentials(find_credential_source(data, index, entry).source);
}

ResolvedSshKey resolve_ssh_key(const Data& data, const Entry& entry) {
  // The entry's own key comes before the kind and source tests, so it is used even when user name
  // and password come from a linked credential.
  if (has_key(entry)) return copy_key(entry, entry.id);
  ResolvedSshKey nothing{{}, {}, entry.id};
  if (supplies_itself(entry.kind)) return nothing;
  const CredentialLookup found = find_credential_source(data, entry);
  // An entry with its own user name, password or vault does not inherit a key.
  if (!found.source || found.report.kind == CredentialSource::Kind::Own) return nothing;
  if (has_key(*found.source)) return copy_key(*found.source, found.source->id);
  return nothing;
}

std::optional<ResolvedVaultRef> resolve_vault_ref(const Data& data, const Entry& entry) {
  const Entry* src = find_credential_source(data, entry).source;
  // The vault id and the reference are both taken from the source entry, so an inherited
  // credential brings its own pair. An id that matches no configured vault gives no result.
  if (!src || !src->vault_id) return std::nullopt;
  for (const VaultConn& v : data.settings.vaults)
    if (v.id == *src->vault_id) return ResolvedVaultRef{v, src->vault_ref};
  return std::nullopt;
}

void wipe_secrets(Data& data) {
  // SecretString::clear zeroes the whole buffer, spare capacity included, through writes the
  // compiler may not drop, and keeps the buffer.
  for (Entry& e : data.entries) {
    e.password.clear();
    e.key_passphrase.clear();
  }
  for (VaultConn& v : data.settings.vaults) {
    v.secret.clear();
    v.password.clear();
  }
  for (Target& t : data.settings.backup_targets) {
    t.secret.clear();
    t.password.clear();
  }
}

}  // namespace calv
