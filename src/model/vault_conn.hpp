// A connection to an external vault that supplies credentials when sessions open.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

// The numbers run from 0 without a gap, so kVaultKindCount is also one past the highest value; a
// new kind has to raise it.
enum class VaultKind : std::uint8_t {
  HashiCorp = 0,
  BeyondTrust = 1,
  Bitwarden = 2,
};
inline constexpr int kVaultKindCount = 3;

std::string_view name(VaultKind kind) noexcept;
std::span<const std::string_view> vault_kind_names() noexcept;
Result<VaultKind> vault_kind_from_name(std::string_view text);

struct VaultConn {
  std::uint64_t id = 0;
  VaultKind kind = VaultKind::HashiCorp;
  std::string name;
  std::string url;
  std::string method;
  std::string mount;
  std::string user;
  SecretString secret;
  SecretString password;
  std::uint32_t minutes = 0;
  std::string program;

  // Compares every field, including both secrets and the id, so changing only the password makes
  // two connections unequal.
  bool operator==(const VaultConn&) const = default;
};

}  // namespace calv
