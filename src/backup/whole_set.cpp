/*
 * An export seals the data in memory and then writes the file, passing up the error of whichever
 * step failed. An import tries the bytes as an envelope first and falls back to a bare entry list
 * only when adding. export_whole_set checks neither the password nor the path, so
 * check_export_password and export_file_path have to run before it.
 */
#include "backup/whole_set.hpp"

#include <ctime>

#include <fmt/format.h>

#include "base/secret.hpp"
#include "base/utf8.hpp"
#include "model/data_json.hpp"
#include "model/helpers.hpp"
#include "store/envelope.hpp"
#include "store/private_file.hpp"

namespace calv {

namespace fs = std::filesystem;

std::string default_export_path(std::string_view documents, const Clock& clock) {
  const std::int64_t now = clock.now_unix();
  // gmtime_r applies no time zone, so the offset is added first: 23:30 UTC with an offset of 3600
  // gives the next day.
  const std::time_t local = static_cast<std::time_t>(now + clock.local_offset(now));
  std::tm tm{};
  gmtime_r(&local, &tm);
  const std::string name =
      fmt::format("calvanesse-{:04}-{:02}-{:02}.calvanesse", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return (fs::path(std::string(documents)) / name).string();
}

fs::path export_file_path(std::string_view typed) {
  fs::path p{std::string(trim_white(typed))};
  // Only the last component counts, and a leading dot starts no extension: "/tmp/.x" becomes
  // "/tmp/.x.calvanesse".
  if (!p.filename().has_extension()) p += ".calvanesse";
  return p;
}

// Rounding after the division cannot overflow, as adding 1023 first could.
std::uint64_t size_in_kib(std::uint64_t bytes) { return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); }

std::optional<std::string> check_export_password(std::string_view password, std::string_view confirm) {
  if (scalar_count(password) < kMinExportPasswordChars) return "Mot de passe : 8 caractères au moins";
  if (password != confirm) return "Les deux saisies diffèrent";
  return std::nullopt;
}

Result<std::uint64_t> write_export_file(const fs::path& path, std::string_view bytes) {
  if (auto written = write_private_file(path, bytes); !written) return fail(written.error());
  return static_cast<std::uint64_t>(bytes.size());
}

Result<std::uint64_t> export_whole_set(const Data& data, const std::optional<std::string_view>& password,
                                       const fs::path& path) {
  Result<SecretString> sealed = seal_data(data, password);
  if (!sealed) return fail(sealed.error());
  return write_export_file(path, sealed->view());
}

ImportOpen open_import(std::string_view bytes, std::string_view password, bool adding) {
  std::optional<std::string_view> pw;
  if (!password.empty()) pw = password;
  auto opened = open_sealed_data(bytes, pw);
  if (opened) return import_open::Opened{std::move(*opened), false};
  // Returned before the entry list is tried, so an encrypted file asks for its password even when
  // adding.
  if (std::holds_alternative<PasswordNeeded>(opened.error())) return import_open::NeedsPassword{};
  std::string message = std::get<InvalidEnvelope>(opened.error()).message;
  if (adding) {
    if (auto entries = parse_entry_list(bytes)) {
      Data set;
      set.entries = std::move(*entries);
      return import_open::Opened{std::move(set), true};
    }
  }
  return import_open::Failed{std::move(message)};
}

std::size_t non_folder_count(const Data& data) {
  std::size_t n = 0;
  for (const Entry& e : data.entries)
    if (e.kind != EntryKind::Folder) ++n;
  return n;
}

}  // namespace calv
