// The whole data set in one ".calvanesse" file (the envelope of the data file, encrypted under
// a password of the file's own or plain) and the reading of such a file, of an automatic copy,
// of a fetched backup or of an entries export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "model/data.hpp"

namespace calv {

// Fewer characters (Unicode scalar values) than this and a file password is refused.
inline constexpr std::size_t kMinExportPasswordChars = 8;

// "calvanesse-YYYY-MM-DD.calvanesse" in `documents`, with the local date of `clock`.
std::string default_export_path(std::string_view documents, const Clock& clock = system_clock());

// The file an export writes for the typed path: white space around it removed, and the
// extension "calvanesse" added when the file name has none ("/tmp/x" -> "/tmp/x.calvanesse";
// "/tmp/x.bak" stays).
std::filesystem::path export_file_path(std::string_view typed);

// Kibibytes as the result line shows them: a started one counts whole (1 byte -> 1,
// 1024 -> 1, 1025 -> 2).
std::uint64_t size_in_kib(std::uint64_t bytes);

// The checks of the file password before an export, in their order: the error sentence, or
// none.
std::optional<std::string> check_export_password(std::string_view password, std::string_view confirm);

// Writes an export (or an entries file) beside its target under the name + ".tmp" (mode 0600,
// synchronised) and renames it over the target, so that a failed write leaves an older file
// of the same name whole. The size written, or the system's error text.
Result<std::uint64_t> write_export_file(const std::filesystem::path& path, std::string_view bytes);

// Seals `data` (under `password`, or plain without one) and writes it to `path`: the size
// written, or the sentence after "Export impossible : ".
Result<std::uint64_t> export_whole_set(const Data& data, const std::optional<std::string_view>& password,
                                       const std::filesystem::path& path);

// What reading the bytes of an import gave.
namespace import_open {
struct Opened {
  Data data;
  bool entries_file = false;  // a JSON array of entries, read as a set holding only them
};
struct NeedsPassword {};  // encrypted, and no password was typed
struct Failed {
  std::string message;
};
}  // namespace import_open
using ImportOpen = std::variant<import_open::Opened, import_open::NeedsPassword, import_open::Failed>;

// Opens an envelope under `password` (empty = none). When adding (not replacing), bytes that
// are no envelope but a JSON array of entries are read as a data set holding those entries
// and defaults for the rest; otherwise the envelope's own error stands.
ImportOpen open_import(std::string_view bytes, std::string_view password, bool adding);

// The number of entries of a set that are not folders (what an added import reports).
std::size_t non_folder_count(const Data& data);

}  // namespace calv
