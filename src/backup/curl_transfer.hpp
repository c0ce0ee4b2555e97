// One file moved between this computer and a WebDAV, SFTP, FTP/FTPS or S3 destination,
// through libcurl, with curl's failures and the server's status turned into one French sentence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "model/backup_dest.hpp"

namespace calv {

// Exactly one of `upload` (a local file sent to `url`) and `download` (`url` saved into a
// local file) is given. The code the server gave (HTTP status, last FTP reply, 0 for none) on
// success, else the sentence. Blocks until the transfer is over (10 s to connect, 120 s in all).
Result<std::uint16_t> curl_transfer(const Target& target, std::string_view url,
                                    const std::optional<std::filesystem::path>& upload,
                                    const std::optional<std::filesystem::path>& download);

// The sentence for a failed transfer from curl's error text, and the one for a status that a
// WebDAV or S3 server gave to a completed request (none for 2xx).
std::string curl_error_sentence(std::string_view error_text, int code);
std::optional<std::string> http_status_sentence(long status);

}  // namespace calv
