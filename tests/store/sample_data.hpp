// Data sets for the persistence tests.
#pragma once

#include <string>

#include "model/data.hpp"

namespace calv::test {

// The same arguments give equal data sets, so a test can compare what it reloads with a fresh
// call.
inline Data sample_data(int entries, const std::string& tag = "") {
  Data d;
  for (int i = 1; i <= entries; ++i) {
    Entry e;
    e.id = static_cast<std::uint64_t>(i);
    // With seven entries, only number 5 is a folder.
    e.kind = i % 5 == 0 ? EntryKind::Folder : EntryKind::Ssh;
    e.name = "serveur-" + std::to_string(i) + tag;
    e.host = "10.0.0." + std::to_string(i % 250);
    e.port = 22;
    e.username = "admin";
    e.password = SecretString("mot de passe « " + std::to_string(i) + " »");
    e.notes = "ligne 1\nligne 2\t\"citée\"";
    e.tags = {"prod", "é"};
    e.created = 1'700'000'000 + i;
    d.entries.push_back(std::move(e));
  }
  // Equals the highest id in use, not one past it: 7 for seven entries.
  d.next_id = static_cast<std::uint64_t>(entries);
  d.log.push_back(LogLine{1'700'000'000, "Ouverture" + tag, false});
  return d;
}

}  // namespace calv::test
