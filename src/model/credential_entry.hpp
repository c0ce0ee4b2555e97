// Credential entries made from typed credentials: kept under the root folder "Identifiants",
// which is created the first time it is needed.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/clock.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"

namespace calv {

// The root folder "Identifiants" that new credential entries go into: the first folder at the
// root of exactly that name, in list order; none before the first one is made.
const Entry* credential_folder(const Data& data);

// Appends a credential entry named `name` (trimmed) under the root folder "Identifiants" and
// logs "Identifiant créé : {}". A user name "DOMAINE\utilisateur" given without a domain is
// split at its first backslash. Returns the new entry's id. Never fails; the caller marks the
// data changed.
std::uint64_t create_credential_entry(Data& data, std::string_view name, std::string_view username,
                                      std::string_view domain, const SecretString& password, bool by_ai,
                                      const Clock& clock = system_clock());

}  // namespace calv
