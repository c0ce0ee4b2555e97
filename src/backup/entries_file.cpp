/*
 * Turns the entries into JSON text, writes that text to a file, and reads such a file back into a
 * list that the caller merges or drops.
 */
#include "backup/entries_file.hpp"

#include "backup/whole_set.hpp"
#include "base/files.hpp"
#include "model/data_json.hpp"

namespace calv {

SecretString entries_file_text(const Data& data, bool with_passwords) {
  if (with_passwords) return export_entries_json(data.entries);
  // The secrets are wiped in copies, because the caller's data must keep them.
  std::vector<Entry> copies = data.entries;
  for (Entry& e : copies) {
    e.password.wipe();
    e.key_passphrase.wipe();
  }
  return export_entries_json(copies);
}

Result<std::size_t> export_entries_file(const Data& data, bool with_passwords, const std::filesystem::path& path) {
  const SecretString text = entries_file_text(data, with_passwords);
  if (auto written = write_export_file(path, text.view()); !written) return fail(written.error());
  // Holds for both forms: leaving out passwords drops no entry.
  return data.entries.size();
}

Result<std::vector<Entry>> read_entries_file(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(bytes.error().text);
  return parse_entry_list(bytes->view());
}

}  // namespace calv
