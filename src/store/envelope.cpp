/*
 * Turns an envelope into indented JSON and back, and builds on that to seal and open a whole data
 * set. Sealing runs from the data set's JSON through a derived key to ciphertext, Base64 and
 * envelope text; opening walks the same path backwards, with the cheap checks ahead of the costly
 * key derivation. The readers signal bad input by throwing json::Error, which parse_envelope turns
 * into a failed Result.
 */
#include "store/envelope.hpp"

#include <array>

#include "model/data_json.hpp"
#include "model/json_reader.hpp"
#include "model/json_writer.hpp"

namespace calv {

namespace {

// Field indices in declaration order.
enum FileField : std::size_t { kFormat, kEncrypted, kSalt, kNonce, kPayload, kKdf, kFieldCount };
// Must stay in the order of FileField: one index serves as the name looked up, the array position
// and the bit in `seen`.
constexpr std::array<std::string_view, kFieldCount> kFileNames = {
    "format", "encrypted", "salt", "nonce", "payload", "kdf"};

constexpr std::array<std::string_view, 3> kKdfNames = {"m_kib", "t", "p"};
constexpr json::StructInfo kKdfInfo{"struct Kdf", kKdfNames, 3, "struct Kdf with 3 elements"};

std::optional<std::string> read_optional_string(json::Reader& r) {
  if (r.read_null()) return std::nullopt;
  std::string s;
  r.read_string(s);
  return s;
}

Kdf read_kdf(json::Reader& r) {
  Kdf k;
  r.read_struct(kKdfInfo, [&](std::size_t i) {
    const std::uint32_t v = r.read_u32();
    if (i == 0) k.m_kib = v;
    else if (i == 1) k.t = v;
    else k.p = v;
  });
  return k;
}

void read_file_field(json::Reader& r, FileV1& f, std::size_t i) {
  switch (i) {
    case kFormat: f.format = r.read_u32(); break;
    case kEncrypted: f.encrypted = r.read_bool(); break;
    case kSalt: f.salt = read_optional_string(r); break;
    case kNonce: f.nonce = read_optional_string(r); break;
    case kPayload: r.read_string(f.payload); break;
    // A null kdf reads like one left out; open_sealed_data then falls back on the default Kdf.
    case kKdf:
      if (r.read_null()) f.kdf.reset();
      else f.kdf = read_kdf(r);
      break;
  }
}

// The envelope's record reader. Its required members (format, encrypted, payload) are not
// the leading ones, so the generic record reader does not fit; this follows it step by step:
// objects report the first missing member in field order, arrays need the first five
// elements (the `kdf` element may be left off).
FileV1 read_file(json::Reader& r) {
  FileV1 f;
  int c = r.skip_ws();
  if (c < 0) r.peek_error(json::Code::EofWhileParsingValue);
  if (c == '[') {
    r.enter();
    r.eat();
    try {
      bool first = true;
      // k counts the elements already read. An array that ends after five stops at k == kKdf and
      // is accepted without kdf; one that ends after three throws invalid length 3.
      for (std::size_t k = 0; k < kFieldCount; ++k) {
        if (!r.next_element(first)) {
          if (k < kKdf) json::throw_invalid_length(k, "struct FileV1 with 6 elements");
          break;
        }
        read_file_field(r, f, k);
      }
    } catch (json::Error& e) {
      // An error already marked as positioned is rethrown untouched, so a failure inside a field
      // keeps its own place in the text.
      if (!e.positioned) {
        r.settle_after_failure(']');
        r.fix(e);
      }
      throw;
    }
    r.leave();
    r.end_seq();
    return f;
  }
  if (c != '{') r.peek_invalid_type("struct FileV1");
  r.enter();
  r.eat();
  try {
    bool first = true;
    unsigned seen = 0;
    while (r.next_key(first)) {
      std::string_view key = r.read_key();
      // An unknown name leaves k at kFieldCount, and its value is skipped below, so additional
      // members do no harm.
      std::size_t k = 0;
      while (k < kFieldCount && kFileNames[k] != key) ++k;
      if (k < kFieldCount) {
        // Each known field owns one bit: salt, index 2, sets 4. A second "salt" finds that bit set
        // and is refused before its value is read.
        if (seen & (1u << k)) json::throw_duplicate_field(kFileNames[k]);
        seen |= 1u << k;
        r.object_colon();
        read_file_field(r, f, k);
      } else {
        r.object_colon();
        r.ignore_value();
      }
    }
    // salt, nonce and kdf may be absent here; whether an encrypted file has what it needs is
    // checked when it is opened.
    for (std::size_t k : {kFormat, kEncrypted, kPayload})
      if (!(seen & (1u << k))) json::throw_missing_field(kFileNames[k]);
  } catch (json::Error& e) {
    if (!e.positioned) {
      r.settle_after_failure('}');
      r.fix(e);
    }
    throw;
  }
  r.leave();
  r.end_map();
  return f;
}

// An absent salt or nonce is still written, as null, whereas an absent kdf loses its whole member.
void optional_string(json::Writer<SecretString>& w, const std::optional<std::string>& s) {
  if (s) w.str(*s);
  else w.null();
}

}  // namespace

SecretString serialize_envelope(const FileV1& file) {
  SecretString out;
  // The payload with a few escapes and the other members: the buffer is not regrown.
  out.reserve(file.payload.size() + file.payload.size() / 4 + 1024);
  json::Writer<SecretString> w(out);
  w.raw("{\n  ");
  w.key("format", true);
  w.u64(file.format);
  w.raw(",\n  ");
  w.key("encrypted", true);
  w.boolean(file.encrypted);
  w.raw(",\n  ");
  w.key("salt", true);
  optional_string(w, file.salt);
  w.raw(",\n  ");
  w.key("nonce", true);
  optional_string(w, file.nonce);
  w.raw(",\n  ");
  w.key("payload", true);
  w.str(file.payload.view());
  if (file.kdf) {
    w.raw(",\n  ");
    w.key("kdf", true);
    w.raw("{\n    ");
    w.key("m_kib", true);
    w.u64(file.kdf->m_kib);
    w.raw(",\n    ");
    w.key("t", true);
    w.u64(file.kdf->t);
    w.raw(",\n    ");
    w.key("p", true);
    w.u64(file.kdf->p);
    w.raw("\n  }");
  }
  w.raw("\n}");
  w.finish();
  return out;
}

std::optional<EnvelopePieces> serialize_envelope_pieces(const FileV1& file) {
  const std::string_view payload = file.payload.view();
  for (char c : payload) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Stricter than JSON demands: bytes from 0x80 up are refused too. The caller then has to fall
    // back on the joined text.
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return std::nullopt;
  }
  // The envelope is serialized with an empty payload, so head and tail come from the same writer
  // as the full text and the large payload is not copied.
  FileV1 shell;
  shell.format = file.format;
  shell.encrypted = file.encrypted;
  shell.salt = file.salt;
  shell.nonce = file.nonce;
  shell.kdf = file.kdf;
  const SecretString text = serialize_envelope(shell);
  constexpr std::string_view member = "\"payload\": \"";
  // A quote inside salt or nonce is escaped in JSON, so the first match is the member itself. The
  // split falls 12 characters further on, just after the opening quote; the closing one begins the
  // tail.
  const std::size_t at = text.view().find(member);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t split = at + member.size();
  return EnvelopePieces{SecretString(text.view().substr(0, split)), payload,
                        SecretString(text.view().substr(split))};
}

Result<FileV1> parse_envelope(std::string_view bytes) {
  try {
    json::Reader r(bytes);
    FileV1 f = read_file(r);
    r.end();
    return f;
  } catch (json::Error& e) {
    return fail(e.text());
  }
}

Result<SecretString> seal_data(const Data& data, const std::optional<std::string_view>& password) {
  FileV1 f;
  SecretString json = serialize_data(data);
  // An empty password counts as none and gives a plain envelope.
  if (!password || password->empty()) {
    f.format = 1;
    f.encrypted = false;
    f.payload = std::move(json);
    return serialize_envelope(f);
  }
  const std::string salt = random_bytes(kSaltSize);
  auto key = derive_key(*password, as_bytes(salt), Kdf{});
  if (!key) return fail(key.error());
  const std::string nonce = random_bytes(kNonceSize);
  auto sealed = aead_seal(*key, as_bytes(nonce), json.view());
  // Wiped before the result is looked at, so the failure path leaves no key behind either.
  key->wipe();
  if (!sealed) return fail("Chiffrement impossible");
  f.format = 2;
  f.encrypted = true;
  // The 16 salt bytes become 24 characters and the 24 nonce bytes 32. For 100 bytes of JSON the
  // payload holds 116 bytes with the tag, hence 156 characters.
  f.salt = base64_encode(salt);
  f.nonce = base64_encode(nonce);
  base64_encode_append(*sealed, f.payload);
  // Must equal the parameters given to derive_key above, since the reader derives its key from
  // what is recorded here.
  f.kdf = Kdf{};
  return serialize_envelope(f);
}

std::expected<Data, SealedError> open_sealed_data(std::string_view bytes,
                                                  const std::optional<std::string_view>& password) {
  auto invalid = [](std::string message) {
    return std::unexpected(SealedError(InvalidEnvelope{std::move(message)}));
  };
  auto file = parse_envelope(bytes);
  if (!file) return invalid("Ce fichier n'est pas une sauvegarde Calvanesse");
  if (!file->encrypted) {
    auto data = parse_data(file->payload.view());
    if (!data) return invalid("Données illisibles : " + data.error());
    return std::move(*data);
  }
  if (!password || password->empty()) return std::unexpected(SealedError(PasswordNeeded{}));
  const Kdf kdf = file->kdf.value_or(Kdf{});
  if (!kdf_within_bounds(kdf)) return invalid("Paramètres de chiffrement non pris en charge");
  std::optional<std::string> salt, nonce, sealed;
  if (file->salt) salt = base64_decode(*file->salt);
  // Any salt of 8 bytes or more is accepted, not just the 16 written by seal_data; the nonce must
  // have its exact size.
  if (!salt || salt->size() < 8) return invalid("Fichier abîmé");
  if (file->nonce) nonce = base64_decode(*file->nonce);
  if (!nonce || nonce->size() != kNonceSize) return invalid("Fichier abîmé");
  // Decoded before the derivation, so malformed Base64 is refused without spending its time and
  // memory.
  sealed = base64_decode(file->payload.view());
  if (!sealed) return invalid("Fichier abîmé");
  auto key = derive_key(*password, as_bytes(*salt), kdf);
  if (!key) return invalid(key.error());
  auto plain = aead_open(*key, as_bytes(*nonce), *sealed);
  key->wipe();
  // A wrong password and an altered ciphertext fail authentication alike, so both ask for the
  // password again.
  if (!plain) return std::unexpected(SealedError(PasswordNeeded{}));
  auto data = parse_data(plain->view());
  plain->wipe();
  if (!data) return invalid("Données illisibles : " + data.error());
  return std::move(*data);
}

}  // namespace calv
