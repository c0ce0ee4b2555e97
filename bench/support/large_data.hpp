// Data sets of the size people who manage whole data centres keep: folders a few levels
// deep, connections of every kind with a host, a user, a password, tags and notes, some of
// them opened before. The same seed gives the same data.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "model/data.hpp"
#include "model/tree_ops.hpp"

namespace calv::bench {

inline calv::Data large_data(std::size_t count) {
  static const char* const kWords[] = {"Serveur", "poste",   "Écran",       "base",   "Passerelle", "routeur",
                                       "équipement", "Supervision", "atelier", "PRODUCTION", "Réseau", "impression"};
  calv::Data d;
  d.entries.reserve(count);
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> folders;
  const std::size_t folder_count = std::max<std::size_t>(1, count / 20);
  for (std::size_t i = 0; i < folder_count && d.entries.size() < count; ++i) {
    calv::Entry e;
    e.id = calv::alloc_entry_id(d);
    e.kind = calv::EntryKind::Folder;
    if (!folders.empty() && rng() % 3) e.parent = folders[rng() % folders.size()];
    e.name = std::string(kWords[rng() % 12]) + " " + std::to_string(i);
    folders.push_back(e.id);
    d.entries.push_back(std::move(e));
  }
  while (d.entries.size() < count) {
    calv::Entry e;
    e.id = calv::alloc_entry_id(d);
    e.kind = static_cast<calv::EntryKind>(1 + rng() % 7);
    e.parent = folders[rng() % folders.size()];
    e.name = std::string(kWords[rng() % 12]) + " " + kWords[rng() % 12] + " " + std::to_string(e.id);
    e.host = "hote-" + std::to_string(e.id) + ".dc" + std::to_string(rng() % 9) + ".exemple.test";
    e.port = 0;
    e.username = "admin" + std::to_string(rng() % 50);
    e.password = calv::SecretString("mdp-" + std::to_string(rng()));
    e.tags = {kWords[rng() % 12]};
    e.notes = "Baie " + std::to_string(rng() % 40) + ", salle B";
    e.created = 1'700'000'000 + static_cast<std::int64_t>(e.id);
    e.modified = e.created;
    if (rng() % 4 == 0) {
      e.last_opened = 1'700'100'000;
      e.open_count = static_cast<std::uint32_t>(rng() % 40);
    }
    d.entries.push_back(std::move(e));
  }
  return d;
}

}  // namespace calv::bench
