/*
 * Converts entry, target and vault kinds to their names and back through one constant table per
 * enum. An enumerator's numeric value is its index in the table, so both directions and the
 * exposed name lists share one order. Writing falls back to a fixed name, while reading reports an
 * error.
 */
#include <array>
#include <string>

#include "model/backup_dest.hpp"
#include "model/entry.hpp"
#include "model/vault_conn.hpp"

namespace calv {
namespace {

// The order must follow the enumerator values. Too many names fail to compile, but a missing one
// leaves an empty string_view at the end, which empty text would then match.
constexpr std::array<std::string_view, kEntryKindCount> kEntryKindNames = {
    "Folder", "Rdp",     "Ssh",        "Vnc",    "Telnet",  "Web",
    "PowerShell", "Command", "Credential", "Tunnel", "RustDesk"};
constexpr std::array<std::string_view, kTargetKindCount> kTargetKindNames = {
    "Folder", "WebDav", "Sftp", "Ftp", "S3", "Rclone"};
constexpr std::array<std::string_view, kVaultKindCount> kVaultKindNames = {"HashiCorp", "BeyondTrust",
                                                                           "Bitwarden"};

// "unknown variant `x`, expected one of `A`, `B`" as the reader words it.
template <std::size_t N>
std::string unknown_variant(std::string_view text, const std::array<std::string_view, N>& names) {
  std::string s = "unknown variant `";
  s.append(text);
  s.append("`, expected one of ");
  for (std::size_t i = 0; i < N; ++i) {
    if (i) s.append(", ");
    s.push_back('`');
    s.append(names[i]);
    s.push_back('`');
  }
  return s;
}

// Exact, case-sensitive linear search: "Ssh" is at index 2 and becomes the enumerator of value 2,
// while "ssh" fails with the full list of accepted names.
template <typename E, std::size_t N>
Result<E> from_name(std::string_view text, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<E>(i);
  return fail(unknown_variant(text, names));
}

}  // namespace

// A value outside the table yields "Rdp", which is index 1 and not the first name, so reading that
// name back gives a different kind.
std::string_view name(EntryKind kind) noexcept {
  auto i = static_cast<std::size_t>(kind);
  return i < kEntryKindNames.size() ? kEntryKindNames[i] : std::string_view("Rdp");
}
std::string_view name(TargetKind kind) noexcept {
  auto i = static_cast<std::size_t>(kind);
  return i < kTargetKindNames.size() ? kTargetKindNames[i] : std::string_view("Folder");
}
std::string_view name(VaultKind kind) noexcept {
  auto i = static_cast<std::size_t>(kind);
  return i < kVaultKindNames.size() ? kVaultKindNames[i] : std::string_view("HashiCorp");
}

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const std::string_view> entry_kind_names() noexcept { return kEntryKindNames; }
std::span<const std::string_view> target_kind_names() noexcept { return kTargetKindNames; }
std::span<const std::string_view> vault_kind_names() noexcept { return kVaultKindNames; }

Result<EntryKind> entry_kind_from_name(std::string_view text) {
  return from_name<EntryKind>(text, kEntryKindNames);
}
Result<TargetKind> target_kind_from_name(std::string_view text) {
  return from_name<TargetKind>(text, kTargetKindNames);
}
Result<VaultKind> vault_kind_from_name(std::string_view text) {
  return from_name<VaultKind>(text, kVaultKindNames);
}

}  // namespace calv
