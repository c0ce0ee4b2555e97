// A backup destination: where copies of the whole data set are sent, and how often.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret.hpp"

namespace calv {

enum class TargetKind : std::uint8_t {
  Folder = 0,
  WebDav = 1,
  Sftp = 2,
  Ftp = 3,
  S3 = 4,
  Rclone = 5,
};
inline constexpr int kTargetKindCount = 6;

std::string_view name(TargetKind kind) noexcept;
std::span<const std::string_view> target_kind_names() noexcept;
Result<TargetKind> target_kind_from_name(std::string_view text);

// `Target::schedule` values; 4..255 are kept and behave as on demand.
namespace schedule {
inline constexpr std::uint8_t kOnDemand = 0;
inline constexpr std::uint8_t kAtExit = 1;
inline constexpr std::uint8_t kDaily = 2;
inline constexpr std::uint8_t kWeekly = 3;
}  // namespace schedule

struct Target {
  std::uint64_t id = 0;
  TargetKind kind = TargetKind::Folder;
  std::string name;
  std::string url;
  std::string user;
  SecretString secret;
  std::string region;
  SecretString password;
  bool allow_plain = false;
  std::uint8_t schedule = 0;
  std::uint32_t keep = 0;
  std::int64_t last = 0;
  std::string last_msg;
  bool last_ok = false;
  std::string program;

  bool operator==(const Target&) const = default;
};

}  // namespace calv
