// Small builders for entry trees used by the tree, credential and import tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/data.hpp"

namespace calv::testing {

// Fields not passed here keep Entry's defaults. Order 0 means no manual position.
inline Entry make_entry(std::uint64_t id, std::optional<std::uint64_t> parent, EntryKind kind, std::string name,
                        std::uint32_t order = 0) {
  Entry e;
  e.id = id;
  e.parent = parent;
  e.kind = kind;
  e.name = std::move(name);
  e.order = order;
  return e;
}

// Appends without touching `next_id`. The returned reference is into `d.entries`, so use it before
// the list changes again.
inline Entry& add(Data& d, std::uint64_t id, std::optional<std::uint64_t> parent, EntryKind kind, std::string name,
                  std::uint32_t order = 0) {
  d.entries.push_back(make_entry(id, parent, kind, std::move(name), order));
  return d.entries.back();
}

// Returns the first entry with this id, or nullptr.
inline Entry* find(Data& d, std::uint64_t id) {
  for (Entry& e : d.entries)
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace calv::testing
