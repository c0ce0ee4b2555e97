// The envelope of every file that holds a whole data set: plain (the payload JSON in a
// string) or encrypted under a password (Argon2id key, XChaCha20-Poly1305).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"
#include "store/crypto.hpp"

namespace calv {

struct FileV1 {
  std::uint32_t format = 1;    // 1 plain, 2 encrypted; never looked at when reading
  bool encrypted = false;
  std::optional<std::string> salt;   // Base64
  std::optional<std::string> nonce;  // Base64
  // Plain: the data-set JSON itself, which holds every password in clear, hence a secret.
  // Encrypted: Base64 of ciphertext and tag.
  SecretString payload;
  std::optional<Kdf> kdf;
};

// Indented JSON, members in field order, `kdf` left out when absent, no final newline.
// The result holds a plain payload, so it is a secret too.
SecretString serialize_envelope(const FileV1& file);

// The text of serialize_envelope in three consecutive pieces, the middle one being the
// payload member's value as it stands, for an envelope whose payload needs no escape (an
// encrypted one: Base64). Saves of large files write the pieces without joining them.
struct EnvelopePieces {
  SecretString head;
  std::string_view payload;  // into the FileV1 given
  SecretString tail;
};
std::optional<EnvelopePieces> serialize_envelope_pieces(const FileV1& file);

// Reads the envelope's JSON shape only ("{} at line {} column {}" on failure).
Result<FileV1> parse_envelope(std::string_view bytes);

// The whole data set as envelope text: encrypted with a fresh salt and nonce when a non-empty
// password is given, plain otherwise.
Result<SecretString> seal_data(const Data& data, const std::optional<std::string_view>& password);

struct PasswordNeeded {};
struct InvalidEnvelope {
  std::string message;
};
using SealedError = std::variant<PasswordNeeded, InvalidEnvelope>;

// The inverse of seal_data; also opens the data file itself.
std::expected<Data, SealedError> open_sealed_data(std::string_view bytes,
                                                  const std::optional<std::string_view>& password);

}  // namespace calv
