// One node of the connection tree: a folder, a connection or a stored credential.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

// What an entry is; the byte value is the variant's index, the JSON form is its name.
enum class EntryKind : std::uint8_t {
  Folder = 0,
  Rdp = 1,
  Ssh = 2,
  Vnc = 3,
  Telnet = 4,
  Web = 5,
  PowerShell = 6,
  Command = 7,
  Credential = 8,
  Tunnel = 9,
  RustDesk = 10,
};
inline constexpr int kEntryKindCount = 11;

// The name of a kind as written in JSON ("Folder", "Rdp", ...).
std::string_view name(EntryKind kind) noexcept;
// Every name, in value order.
std::span<const std::string_view> entry_kind_names() noexcept;
// The kind whose name equals `text` exactly (case included), or the unknown-variant message.
Result<EntryKind> entry_kind_from_name(std::string_view text);

// Levels of `Entry::sensitivity`; any other byte value is stored as it stands and acts as
// critical once capped by the effective sensitivity.
namespace sensitivity {
inline constexpr std::uint8_t kNormal = 0;
inline constexpr std::uint8_t kSensitive = 1;
inline constexpr std::uint8_t kCritical = 2;
}  // namespace sensitivity

// `rdp_display` values.
namespace rdp_display {
inline constexpr std::uint8_t kFollowWindow = 0;
inline constexpr std::uint8_t kScaled = 1;
inline constexpr std::uint8_t kFixed = 2;
}  // namespace rdp_display

struct Entry {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> parent;
  EntryKind kind = EntryKind::Rdp;
  std::string name;
  std::string host;
  std::uint16_t port = 3389;
  std::string url;
  std::string command;
  std::string username;
  SecretString password;
  std::string domain;
  std::string key_file;
  SecretString key_passphrase;
  std::optional<std::uint64_t> credential_id;
  std::vector<std::string> tags;
  std::string notes;
  bool favorite = false;
  bool fullscreen = false;
  std::int64_t created = 0;
  std::int64_t modified = 0;
  std::optional<std::int64_t> last_opened;
  std::uint32_t open_count = 0;
  std::string source_key;
  std::string rdp_gateway;
  bool rdp_admin = false;
  std::uint8_t rdp_display = 0;
  std::uint16_t rdp_width = 1920;
  std::uint16_t rdp_height = 1080;
  std::string ssh_jump;
  std::string ssh_forwards;
  std::string extra_args;
  std::string mac;
  std::uint8_t sensitivity = 0;
  std::optional<std::uint64_t> vault_id;
  std::string vault_ref;
  std::uint32_t order = 0;

  bool operator==(const Entry&) const = default;
};

}  // namespace calv
