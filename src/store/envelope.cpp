#include "store/envelope.hpp"

#include <array>
#include <cstring>

#include "base/utf8.hpp"
#include "model/data_json.hpp"
#include "model/json_reader.hpp"

namespace calv {

namespace {

// Field indices in declaration order.
enum FileField : std::size_t { kFormat, kEncrypted, kSalt, kNonce, kPayload, kKdf, kFieldCount };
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
      for (std::size_t k = 0; k < kFieldCount; ++k) {
        if (!r.next_element(first)) {
          if (k < kKdf) json::throw_invalid_length(k, "struct FileV1 with 6 elements");
          break;
        }
        read_file_field(r, f, k);
      }
    } catch (json::Error& e) {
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
      std::size_t k = 0;
      while (k < kFieldCount && kFileNames[k] != key) ++k;
      if (k < kFieldCount) {
        if (seen & (1u << k)) json::throw_duplicate_field(kFileNames[k]);
        seen |= 1u << k;
        r.object_colon();
        read_file_field(r, f, k);
      } else {
        r.object_colon();
        r.ignore_value();
      }
    }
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

// A JSON string by the rules of the records' writer (quotation mark, reverse solidus and
// control characters escaped, everything else as its UTF-8 bytes), copying the long unescaped
// runs in one go: a plain payload is megabytes long and an encrypted one has no escape at all.
void append_string(SecretString& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  // Room for the usual case (a few escapes); grown on demand, trimmed at the end.
  out.resize(start + s.size() + s.size() / 4 + 16);
  char* p = out.data() + start;
  char* limit = out.data() + out.size();
  auto room = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - p) >= n) return;
    const std::size_t used = static_cast<std::size_t>(p - out.data());
    out.resize(out.size() * 2 + n);
    p = out.data() + used;
    limit = out.data() + out.size();
  };
  *p++ = '"';
  std::size_t i = 0;
  const std::size_t n = s.size();
  const char* src = s.data();
  while (i < n) {
    // Eight bytes at a time while none of them needs a look (ASCII, no control character, no
    // quotation mark, no reverse solidus): Base64 payloads pass through here entirely.
    std::size_t run = i;
    while (i + 8 <= n) {
      std::uint64_t v;
      std::memcpy(&v, src + i, 8);
      constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      const std::uint64_t control = (v - ones * 0x20) & ~v;
      const std::uint64_t quote = ((v ^ (ones * '"')) - ones) & ~(v ^ (ones * '"'));
      const std::uint64_t solidus = ((v ^ (ones * '\\')) - ones) & ~(v ^ (ones * '\\'));
      if (((control | quote | solidus | v) & highs) != 0) break;
      i += 8;
    }
    while (i < n) {
      const unsigned char c = static_cast<unsigned char>(src[i]);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      break;
    }
    if (i > run) {
      room(i - run + 8);
      std::memcpy(p, src + run, i - run);
      p += i - run;
    }
    if (i >= n) break;
    const unsigned char c = static_cast<unsigned char>(src[i]);
    if (c >= 0x80) {
      const std::size_t at = i;
      char32_t cp;
      if (!decode_utf8(s, i, cp)) {
        // Ill-formed text never comes from our readers or writers; should it come anyway, it
        // is written with each bad sequence replaced, as everywhere else.
        out.resize(start);
        std::string repaired = sanitize_utf8(s);
        append_string(out, repaired);
        secure_zero(repaired);
        return;
      }
      room(i - at + 8);
      std::memcpy(p, src + at, i - at);
      p += i - at;
      continue;
    }
    ++i;
    room(8);
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\t': *p++ = 't'; break;
      case '\n': *p++ = 'n'; break;
      case '\f': *p++ = 'f'; break;
      case '\r': *p++ = 'r'; break;
      default:
        *p++ = 'u';
        *p++ = '0';
        *p++ = '0';
        *p++ = kHex[c >> 4];
        *p++ = kHex[c & 15];
    }
  }
  room(1);
  *p++ = '"';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void append_optional_string(SecretString& out, const std::optional<std::string>& s) {
  if (s) append_string(out, *s);
  else out.append("null");
}

}  // namespace

SecretString serialize_envelope(const FileV1& file) {
  SecretString out;
  out.reserve(file.payload.size() + file.payload.size() / 4 + 256);
  out.append("{\n  \"format\": ");
  out.append(std::to_string(file.format));
  out.append(",\n  \"encrypted\": ");
  out.append(file.encrypted ? "true" : "false");
  out.append(",\n  \"salt\": ");
  append_optional_string(out, file.salt);
  out.append(",\n  \"nonce\": ");
  append_optional_string(out, file.nonce);
  out.append(",\n  \"payload\": ");
  append_string(out, file.payload.view());
  if (file.kdf) {
    out.append(",\n  \"kdf\": {\n    \"m_kib\": ");
    out.append(std::to_string(file.kdf->m_kib));
    out.append(",\n    \"t\": ");
    out.append(std::to_string(file.kdf->t));
    out.append(",\n    \"p\": ");
    out.append(std::to_string(file.kdf->p));
    out.append("\n  }");
  }
  out.append("\n}");
  return out;
}

std::optional<EnvelopePieces> serialize_envelope_pieces(const FileV1& file) {
  const std::string_view payload = file.payload.view();
  for (char c : payload) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return std::nullopt;
  }
  FileV1 shell;
  shell.format = file.format;
  shell.encrypted = file.encrypted;
  shell.salt = file.salt;
  shell.nonce = file.nonce;
  shell.kdf = file.kdf;
  const SecretString text = serialize_envelope(shell);
  constexpr std::string_view member = "\"payload\": \"";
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
  key->wipe();
  if (!sealed) return fail("Chiffrement impossible");
  f.format = 2;
  f.encrypted = true;
  f.salt = base64_encode(salt);
  f.nonce = base64_encode(nonce);
  base64_encode_append(*sealed, f.payload);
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
  if (!salt || salt->size() < 8) return invalid("Fichier abîmé");
  if (file->nonce) nonce = base64_decode(*file->nonce);
  if (!nonce || nonce->size() != kNonceSize) return invalid("Fichier abîmé");
  sealed = base64_decode(file->payload.view());
  if (!sealed) return invalid("Fichier abîmé");
  auto key = derive_key(*password, as_bytes(*salt), kdf);
  if (!key) return invalid(key.error());
  auto plain = aead_open(*key, as_bytes(*nonce), *sealed);
  key->wipe();
  if (!plain) return std::unexpected(SealedError(PasswordNeeded{}));
  auto data = parse_data(plain->view());
  plain->wipe();
  if (!data) return invalid("Données illisibles : " + data.error());
  return std::move(*data);
}

}  // namespace calv
