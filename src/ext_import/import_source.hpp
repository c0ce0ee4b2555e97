// The tools whose saved sessions can be imported, where they usually keep them, and the
// reading of the path the person typed or chose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace calv {

// Stored as its place in kImportSourceList (the window keeps 255 while none is chosen).
enum class ImportSource : std::uint8_t {
  BeyondTrust = 0,
  MRemoteNG = 1,
  MobaXterm = 2,
  PuTTY = 3,
  Remmina = 4,
  OpenSsh = 5,
  RdpFiles = 6,
};
inline constexpr std::size_t kImportSourceCount = 7;

// What the person points the import at.
enum class ImportInput : std::uint8_t { OneFile, OneFolder, SeveralFiles };

struct ImportSourceInfo {
  std::string_view name;       // accepted by parse_import_source
  std::string_view tag;        // first part of the source keys
  std::string_view menu_name;  // menu item, dialog title, status line; also keys the saved path
  std::string_view root_name;  // the import's root folder
  std::string_view hint;       // menu hint and dialog subtitle
  ImportInput input;
  std::string_view caption;    // the dialog's caption above the path
  std::string_view help;       // the dialog's help note
};
const ImportSourceInfo& import_source_info(ImportSource tool) noexcept;
inline constexpr std::array<ImportSource, kImportSourceCount> kImportSourceList = {
    ImportSource::BeyondTrust, ImportSource::MRemoteNG, ImportSource::MobaXterm, ImportSource::PuTTY,
    ImportSource::Remmina,     ImportSource::OpenSsh,   ImportSource::RdpFiles};
std::optional<ImportSource> import_source_from_index(std::uint8_t index) noexcept;

// The tool named `name` ("mobaxterm", "PuTTY" …, compared lower-cased), or none.
std::optional<ImportSource> parse_import_source(std::string_view name);

// The first usual place of the tool's files that exists (HOME, APPDATA, XDG_DATA_HOME read
// now); BeyondTrust's downloads file whether or not it exists; the empty text for .rdp files
// or when none exists.
std::string default_import_path(ImportSource tool);

// The paths of a ";"-separated list (the file chooser joins several files with "; "), a path
// that itself holds ";" kept whole as long as it exists.
std::vector<std::string> split_import_paths(std::string_view text);

// Whether a file or folder exists at `path`, symbolic links followed.
bool exists_followed(const std::filesystem::path& path);

// "~/x" under HOME; anything else (a lone "~" included) as written.
std::filesystem::path expand_home(std::string_view text);

struct DomainUser {
  std::string domain;
  std::string user;
};
// "CORP\alice" gives CORP and alice; without a backslash, no domain.
DomainUser split_domain_user(std::string_view text);

// The most bytes an import reads from one file: 64 MiB.
inline constexpr std::uint64_t kImportFileLimit = 64ull * 1024 * 1024;
// The bytes of the file at `path`, without blocking and without reading past the limit: a
// FIFO, a device or a folder is refused, and a file that turns out longer than the limit
// while it is read (one that grows) is refused as too large.
Result<std::string> read_import_file(std::string_view path, std::uint64_t limit = kImportFileLimit);

}  // namespace calv
