// The entries alone as a plain JSON file ("export-connexions.json"): every entry of the tree
// with all its keys, the passwords and key passphrases left out unless asked for; and the
// reading of such a file for an import.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"

namespace calv {

// The file's text: copies of every entry in stored order, `password` and `key_passphrase`
// emptied unless `with_passwords`. The tree itself is not changed.
SecretString entries_file_text(const Data& data, bool with_passwords);

// Writes that text to `path` (temporary sibling, mode 0600, synchronised, renamed over the
// target): the number of entries written, or the system's error text.
Result<std::size_t> export_entries_file(const Data& data, bool with_passwords, const std::filesystem::path& path);

// Reads and parses an entries file: its entries, or the system's text for a read failure, or
// the reader's "{} at line {} column {}".
Result<std::vector<Entry>> read_entries_file(const std::filesystem::path& path);

}  // namespace calv
