// Adding entries that come from another data set: fresh ids, internal links rewritten, links
// into the unknown dropped and parent cycles cut, all under a new folder at the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"

namespace calv {

// Appends a new folder named `folder_name` at the root and the `entries` below it with new ids,
// keeping their parent and credential links among themselves; returns the folder's id.
// A parent outside the list becomes the folder, a credential link outside it is dropped, and
// each parent cycle is cut at its first member in list order. Never fails.
std::uint64_t insert_imported(Data& data, std::vector<Entry> entries, const std::string& folder_name,
                              const Clock& clock = system_clock());

// The import of a JSON file of entries. Such a file comes from elsewhere, so the vault
// connection ids it carries mean nothing here: they are cleared (the references inside the vault
// are kept) so that a foreign entry cannot be bound to one of the user's vaults and receive its
// secret; the user binds those entries again.
std::uint64_t insert_entries_file(Data& data, std::vector<Entry> entries, const std::string& folder_name,
                                  const Clock& clock = system_clock());

// Imports the entries of another whole data set under a new folder, bringing its vault
// connections along: a connection with the same kind, URL and user as one already here is
// reused, any other is added with the next id. Everything else of `other` is dropped.
void merge_data(Data& data, Data other, const std::string& folder_name, const Clock& clock = system_clock());

}  // namespace calv
