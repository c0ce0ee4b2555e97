#include "app/creds/credential_label.hpp"

#include <fmt/format.h>

#include "model/credentials.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

std::string label_name_of(const Data& data, std::uint64_t id) {
  const Entry* e = find_entry(data, id);
  return e ? e->name : std::string();
}

}  // namespace

CredentialSourceText credential_source_label(const Data& data, const Entry& entry) {
  const CredentialSource src = credential_source(data, entry);
  switch (src.kind) {
    case CredentialSource::Kind::Credential:
      return {fmt::format("Identifiant « {} »", label_name_of(data, src.credential_id)), src.credential_id};
    case CredentialSource::Kind::Inherited:
      return {fmt::format("Hérités du dossier « {} » ({})", label_name_of(data, src.folder_id), label_name_of(data, src.credential_id)),
              src.credential_id};
    case CredentialSource::Kind::Default:
      return {fmt::format("Identifiants par défaut ({})", label_name_of(data, src.credential_id)), src.credential_id};
    case CredentialSource::Kind::None: return {"Aucun", std::nullopt};
    case CredentialSource::Kind::Own: break;
  }
  if (auto v = resolve_vault_ref(data, entry)) {
    return {fmt::format("Coffre externe « {} » ({})", v->vault.name, v->vault_ref), std::nullopt};
  }
  return {"Saisis dans l'entrée", std::nullopt};
}

}  // namespace calv
