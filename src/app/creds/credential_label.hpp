// Where an entry's credentials come from, in the one line the entry card, the entry editor
// and the assignment dialog show, with the credential entry the line names when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/data.hpp"
#include "model/tree_ops.hpp"

namespace calv {

struct CredentialSourceText {
  std::string text;
  std::optional<std::uint64_t> linked;  // the credential entry named by the text
};

// "Identifiant « {} »", "Hérités du dossier « {} » ({})", "Identifiants par défaut ({})",
// "Aucun", "Coffre externe « {} » ({})" or "Saisis dans l'entrée". `entry` need not belong
// to `data`; a name whose entry is missing is empty.
CredentialSourceText credential_source_label(const Data& data, const Entry& entry);
// The same, the entries looked up through `index`, built from `data` (for what is drawn each
// frame).
CredentialSourceText credential_source_label(const Data& data, const EntryIndex& index, const Entry& entry);

}  // namespace calv
