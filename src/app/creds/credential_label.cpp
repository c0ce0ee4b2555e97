/*
 * Turns the source of an entry's credentials into one display line, plus the id of the credential
 * entry that line names. Both public overloads find the source first, then hand it to a shared
 * template with their own way of turning an id into a name: one searches the data, the other goes
 * through a prebuilt index. Nothing is changed or kept between calls.
 */
#include "app/creds/credential_label.hpp"

#include <fmt/format.h>

#include "model/credentials.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

// The line for `src`; `name_of` gives an entry's name, empty when it is missing.
template <class NameOf>
CredentialSourceText source_text(const Data& data, const Entry& entry, const CredentialSource& src, NameOf name_of) {
  switch (src.kind) {
    case CredentialSource::Kind::Credential:
      return {fmt::format("Identifiant « {} »", name_of(src.credential_id)), src.credential_id};
    case CredentialSource::Kind::Inherited:
      // The text names the folder first, but the linked id is the credential entry's, not the
      // folder's.
      return {fmt::format("Hérités du dossier « {} » ({})", name_of(src.folder_id), name_of(src.credential_id)),
              src.credential_id};
    case CredentialSource::Kind::Default:
      return {fmt::format("Identifiants par défaut ({})", name_of(src.credential_id)), src.credential_id};
    case CredentialSource::Kind::None: return {"Aucun", std::nullopt};
    case CredentialSource::Kind::Own: break;
  }
  // Reached for Own, since the other kinds have returned: a vault reference on the entry is named
  // before the line falls back to typed-in credentials.
  if (auto v = resolve_vault_ref(data, entry)) {
    return {fmt::format("Coffre externe « {} » ({})", v->vault.name, v->vault_ref), std::nullopt};
  }
  return {"Saisis dans l'entrée", std::nullopt};
}

std::string name_or_empty(const Entry* e) { return e ? e->name : std::string(); }

}  // namespace

CredentialSourceText credential_source_label(const Data& data, const Entry& entry) {
  return source_text(data, entry, credential_source(data, entry),
                     [&](std::uint64_t id) { return name_or_empty(find_entry(data, id)); });
}

CredentialSourceText credential_source_label(const Data& data, const EntryIndex& index, const Entry& entry) {
  return source_text(data, entry, find_credential_source(data, index, entry).report,
                     [&](std::uint64_t id) { return name_or_empty(find_entry(data, index, id)); });
}

}  // namespace calv
