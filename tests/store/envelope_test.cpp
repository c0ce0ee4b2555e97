/*
 * Covers the JSON envelope around a data set, from its exact text to the errors a user gets when
 * it does not open. Serialising and parsing are tested apart from encryption, on FileV1 values
 * filled by hand. Whole files then go through seal_data and open_sealed_data. For the failures,
 * encrypted_file builds one good envelope with a fixed salt and nonce, single parts of it are
 * spoiled, and opened_error turns each result into a string that a table can hold. Envelopes made
 * here open only with the password "secret".
 */
#include "store/envelope.hpp"

#include <gtest/gtest.h>

#include "model/data_json.hpp"
#include "sample_data.hpp"

using namespace calv;
using namespace calv::test;

namespace {

// Builds the text of an envelope from its parts, as another program might have written it.
std::string envelope_text(const FileV1& f) { return std::string(serialize_envelope(f).view()); }

// An encrypted envelope of `data` under "secret" with the given parameters and salt.
FileV1 encrypted_file(const Data& data, Kdf kdf = Kdf{}, std::string salt = "0123456789abcdef") {
  // The key comes from the raw salt, while the file carries its Base64 form. The same `kdf` goes
  // into the derivation and the file; if they differed, the opener would derive another key and
  // report a wrong password.
  auto key = derive_key("secret", as_bytes(salt), kdf);
  // The ASSERT macros return void and cannot be used in a function that returns a value.
  if (!key) std::abort();
  // Fixed at the 24 bytes XChaCha20 takes, so the envelope is the same on each run. The junk
  // payload further down relies on this value too.
  const std::string nonce(24, 'n');
  auto sealed = aead_seal(*key, as_bytes(nonce), serialize_data(data).view());
  FileV1 f;
  f.format = 2;
  f.encrypted = true;
  f.salt = base64_encode(salt);
  f.nonce = base64_encode(nonce);
  f.payload = SecretString(base64_encode(*sealed));
  f.kdf = kdf;
  return f;
}

// Folds the three outcomes into one string: "ok", "PasswordNeeded", or the message of an
// InvalidEnvelope. The opened data itself is dropped, so tests that care about it call
// open_sealed_data directly.
std::string opened_error(std::string_view bytes, std::optional<std::string_view> pw) {
  auto r = open_sealed_data(bytes, pw);
  if (r) return "ok";
  if (std::holds_alternative<PasswordNeeded>(r.error())) return "PasswordNeeded";
  return std::get<InvalidEnvelope>(r.error()).message;
}

}  // namespace

// Pins the text byte for byte. A default FileV1 is format 1 and not encrypted; its absent salt and
// nonce are written as null, but an absent kdf leaves no key at all.
TEST(Envelope, PlainLayoutIsExact) {
  FileV1 f;
  f.payload = SecretString("{\"a\":\"b\\\\c\"}\n\x01/\x7f é");
  EXPECT_EQ(serialize_envelope(f).view(),
            "{\n"
            "  \"format\": 1,\n"
            "  \"encrypted\": false,\n"
            "  \"salt\": null,\n"
            "  \"nonce\": null,\n"
            "  \"payload\": \"{\\\"a\\\":\\\"b\\\\\\\\c\\\"}\\n\\u0001/\x7f é\"\n"
            "}");
}

// The salt, nonce and payload are written as given: the serialiser expects Base64 that is already
// encoded.
TEST(Envelope, EncryptedLayoutListsKdfLast) {
  FileV1 f;
  f.format = 2;
  f.encrypted = true;
  f.salt = "c2Vs";
  f.nonce = "bm9u";
  f.payload = SecretString("cGF5");
  // The defaults are written out in full (19456 KiB, 2 passes, 1 lane), so that the file says how
  // its key was derived.
  f.kdf = Kdf{};
  EXPECT_EQ(serialize_envelope(f).view(),
            "{\n"
            "  \"format\": 2,\n"
            "  \"encrypted\": true,\n"
            "  \"salt\": \"c2Vs\",\n"
            "  \"nonce\": \"bm9u\",\n"
            "  \"payload\": \"cGF5\",\n"
            "  \"kdf\": {\n"
            "    \"m_kib\": 19456,\n"
            "    \"t\": 2,\n"
            "    \"p\": 1\n"
            "  }\n"
            "}");
}

TEST(Envelope, ParsingRules) {
  // What the reader may say beyond the texts fixed for envelopes is its own business; those
  // cases check the start of the message only.
  enum How { Reads, Exact, Starts };
  // Keys may come in any order, unknown ones are skipped, and an array in field order is read as
  // well, with the kdf optional at its end. `format` is an unsigned 32-bit number: 4294967295
  // reads, one more is refused. A missing field is reported at the closing brace, so
  // {"format":1,"payload":""}, 25 characters long, gives column 25.
  struct Case {
    How how;
    const char* text;
    const char* error;
  } cases[] = {
      {Reads, R"({"payload":"x","encrypted":false,"format":7})", ""},
      {Reads,
       " {\"format\":1,\"encrypted\":true,\"payload\":\"\",\"salt\":null,\"kdf\":null,"
       "\"autre\":[{\"z\":[]}]} \n\t",
       ""},
      {Reads, R"({"format":1,"encrypted":true,"payload":"","kdf":{"p":3,"t":2,"m_kib":9000,"x":1}})",
       ""},
      {Reads, R"([1,false,null,null,"x"])", ""},
      {Reads, R"([1,true,"s","n","x",[8192,1,1]])", ""},
      {Reads, R"({"format":4294967295,"encrypted":false,"payload":""})", ""},
      {Exact, "{}", "missing field `format` at line 1 column 2"},
      {Exact, R"({"format":1,"payload":""})", "missing field `encrypted` at line 1 column 25"},
      {Exact, R"({"format":1,"encrypted":false})", "missing field `payload` at line 1 column 30"},
      {Exact, R"({"format":1,"encrypted":false,"payload":"","salt":"a","salt":"b"})",
       "duplicate field `salt` at line 1 column 60"},
      {Exact, R"({"format":1,"encrypted":true,"payload":"","kdf":{"m_kib":1,"t":1}})",
       "missing field `p` at line 1 column 65"},
      {Exact, "{\"format\":1,\"encrypted\":false,\"payload\":\"\"} x",
       "trailing characters at line 1 column 45"},
      {Exact, "", "EOF while parsing a value at line 1 column 0"},
      {Starts, "7", "invalid type: integer `7`, expected struct FileV1"},
      {Starts, "[1,false,null,null]", "invalid length 4, expected struct FileV1 with 6 elements"},
      {Starts, R"({"format":1,"encrypted":true,"payload":"","kdf":[1,2]})",
       "invalid length 2, expected struct Kdf with 3 elements"},
      {Starts, R"({"format":-1,"encrypted":false,"payload":""})", "invalid value: integer `-1`"},
      {Starts, R"({"format":4294967296,"encrypted":false,"payload":""})", "invalid value"},
      {Starts, R"({"format":1,"encrypted":0,"payload":""})", "invalid type: integer `0`"},
      {Starts, R"({"format":1,"encrypted":false,"payload":7})", "invalid type: integer `7`"},
  };
  for (const auto& c : cases) {
    auto r = parse_envelope(c.text);
    // The `error` of such a row is empty and unused; on a failure the parser's own message is
    // printed.
    if (c.how == Reads) {
      EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    if (c.how == Exact) {
      EXPECT_EQ(r.error(), c.error) << c.text;
    } else {
      EXPECT_TRUE(r.error().starts_with(c.error)) << c.text << ": " << r.error();
      // The wording after the prefix is free, but the position must still be there.
      EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
    }
  }
  // An object inside the array form, with its keys out of order: t=3, m_kib=9000, p=4 must land by
  // name and give Kdf{9000, 3, 4}, not by place.
  auto read = parse_envelope(R"([2,true,"s","n","x",{"t":3,"m_kib":9000,"p":4}])");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->format, 2u);
  EXPECT_EQ(read->salt, "s");
  EXPECT_EQ(read->nonce, "n");
  EXPECT_EQ(read->payload.view(), "x");
  EXPECT_EQ(read->kdf, (Kdf{9000, 3, 4}));
}

TEST(Envelope, SealAndOpenRoundTrip) {
  const Data data = sample_data(3);
  // No password and an empty one mean the same thing to seal_data: a plain file.
  for (std::optional<std::string_view> pw : {std::optional<std::string_view>(),
                                             std::optional<std::string_view>("")}) {
    auto text = seal_data(data, pw);
    ASSERT_TRUE(text);
    auto f = parse_envelope(text->view());
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->encrypted);
    EXPECT_EQ(f->format, 1u);
    EXPECT_FALSE(f->salt);
    EXPECT_FALSE(f->kdf);
    EXPECT_EQ(text->view().find("\"kdf\""), std::string_view::npos);
    // A password given for a plain file is not an error, it simply has no effect.
    auto back = open_sealed_data(text->view(), "ignoré");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
  }
  // Sealed twice with the same password, to show that salt and nonce are drawn anew each time.
  // Reusing a nonce under one key would expose how the two plaintexts differ.
  auto a = seal_data(data, "phrase de passe");
  auto b = seal_data(data, "phrase de passe");
  ASSERT_TRUE(a && b);
  auto fa = parse_envelope(a->view()), fb = parse_envelope(b->view());
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(fa->format, 2u);
  EXPECT_EQ(fa->kdf, Kdf{});
  // 16 and 24 are sizes in raw bytes, so the Base64 has to be decoded before they are measured.
  EXPECT_EQ(base64_decode(*fa->salt)->size(), 16u);
  EXPECT_EQ(base64_decode(*fa->nonce)->size(), 24u);
  EXPECT_NE(fa->salt, fb->salt);
  EXPECT_NE(fa->nonce, fb->nonce);
  EXPECT_NE(fa->payload, fb->payload);
  // Both files open although their salts differ, since each one carries what its own key
  // derivation needs.
  for (const auto& t : {a->view(), b->view()}) {
    auto back = open_sealed_data(t, "phrase de passe");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, data);
  }
}

// Every failure of the stand-alone opener, in the order in which it checks.
TEST(Envelope, OpenSealedDataFailures) {
  const Data data = sample_data(1);
  const FileV1 good = encrypted_file(data);
  // Works on a copy of `good`, so a change made for one row cannot reach the next.
  auto with = [&](auto change) {
    FileV1 f = good;
    change(f);
    return envelope_text(f);
  };
  // Used in two rows. With an empty password the answer is PasswordNeeded, with "secret" it is a
  // damaged file: together they show that the password is looked at before the salt.
  FileV1 broken_salt = good;
  broken_salt.salt = "pas du base64";
  // The envelope is valid and only the payload inside it is not, so the column 4 expected below
  // counts within "{} x", not within the file.
  const std::string plain_trailing = envelope_text([] {
    FileV1 f;
    f.payload = SecretString("{} x");
    return f;
  }());
  // Parameters above the bounds get the French message, while zero passes or lanes clear the
  // bounds and bring back Argon2's own text. A wrong password, an altered salt and a payload too
  // short to hold a tag share the answer PasswordNeeded: failed authentication does not tell them
  // apart.
  struct Case {
    std::string name, bytes;
    std::optional<std::string_view> pw;
    std::string expect;
  } cases[] = {
      {"right password", envelope_text(good), "secret", "ok"},
      {"not JSON", "ceci n'est pas un fichier", "secret",
       "Ce fichier n'est pas une sauvegarde Calvanesse"},
      {"trailing text", envelope_text(good) + " x", "secret",
       "Ce fichier n'est pas une sauvegarde Calvanesse"},
      {"no password", envelope_text(good), std::nullopt, "PasswordNeeded"},
      {"empty password, before the salt is looked at", envelope_text(broken_salt), "",
       "PasswordNeeded"},
      {"m below", with([](FileV1& f) { f.kdf = Kdf{8191, 2, 1}; }), "secret",
       "Paramètres de chiffrement non pris en charge"},
      {"m above", with([](FileV1& f) { f.kdf = Kdf{4194305, 2, 1}; }), "secret",
       "Paramètres de chiffrement non pris en charge"},
      {"t above", with([](FileV1& f) { f.kdf = Kdf{19456, 65, 1}; }), "secret",
       "Paramètres de chiffrement non pris en charge"},
      {"p above", with([](FileV1& f) { f.kdf = Kdf{19456, 2, 17}; }), "secret",
       "Paramètres de chiffrement non pris en charge"},
      {"salt missing", with([](FileV1& f) { f.salt.reset(); }), "secret", "Fichier abîmé"},
      {"salt of 7 bytes", with([](FileV1& f) { f.salt = base64_encode("1234567"); }), "secret",
       "Fichier abîmé"},
      {"salt not Base64", envelope_text(broken_salt), "secret", "Fichier abîmé"},
      {"nonce missing", with([](FileV1& f) { f.nonce.reset(); }), "secret", "Fichier abîmé"},
      {"nonce of 23", with([](FileV1& f) { f.nonce = base64_encode(std::string(23, 'n')); }),
       "secret", "Fichier abîmé"},
      {"nonce of 25", with([](FileV1& f) { f.nonce = base64_encode(std::string(25, 'n')); }),
       "secret", "Fichier abîmé"},
      {"nonce without padding",
       with([](FileV1& f) {
         // 23 bytes on purpose: they encode to 32 characters ending in one '=', which is then
         // removed. A nonce of the right 24 bytes encodes without padding and would have nothing
         // to take off.
         f.nonce = base64_encode(std::string(23, 'n'));
         f.nonce->pop_back();
       }),
       "secret", "Fichier abîmé"},
      {"payload not Base64", with([](FileV1& f) { f.payload = SecretString("@@@@"); }), "secret",
       "Fichier abîmé"},
      {"t zero", with([](FileV1& f) { f.kdf = Kdf{19456, 0, 1}; }), "secret",
       "time cost is too small"},
      {"p zero", with([](FileV1& f) { f.kdf = Kdf{19456, 2, 0}; }), "secret",
       "not enough threads"},
      {"payload shorter than the tag",
       with([](FileV1& f) { f.payload = SecretString(base64_encode(std::string(15, 'x'))); }),
       "secret", "PasswordNeeded"},
      {"wrong password", envelope_text(good), "Secret", "PasswordNeeded"},
      {"altered salt of 8 bytes or more",
       with([](FileV1& f) { f.salt = base64_encode("0123456789abcdeF"); }), "secret",
       "PasswordNeeded"},
      {"kdf absent reads as the default", with([](FileV1& f) { f.kdf.reset(); }), "secret", "ok"},
      {"plain with trailing text in the payload", plain_trailing, std::nullopt,
       "Données illisibles : trailing characters at line 1 column 4"},
      {"plain with a trailing blank", with([](FileV1& f) {
         // Starts again from a default FileV1, since `f` arrives as a copy of the encrypted
         // envelope. White space after the JSON is accepted, where the 'x' of the earlier row is
         // not.
         f = FileV1{};
         f.payload = SecretString("{} \n");
       }),
       std::nullopt, "ok"},
      {"format 7 not encrypted is plain", with([](FileV1& f) {
         // The `encrypted` flag decides how the payload is read; an unknown format number does not
         // stop a plain file from opening.
         f = FileV1{};
         f.format = 7;
         f.payload = SecretString("{}");
       }),
       std::nullopt, "ok"},
  };
  // EXPECT and not ASSERT, so one wrong row does not hide the ones after it.
  for (const auto& c : cases) EXPECT_EQ(opened_error(c.bytes, c.pw), c.expect) << c.name;

  // A plaintext that is not a data set, under the right key.
  FileV1 junk = good;
  {
    // Password, salt, parameters and nonce must match those of encrypted_file, because `junk`
    // keeps the salt, nonce and kdf of `good`. Otherwise decryption would fail first, and the
    // answer would be PasswordNeeded.
    auto key = derive_key("secret", as_bytes(std::string("0123456789abcdef")), Kdf{});
    const std::string nonce(24, 'n');
    junk.payload = SecretString(base64_encode(*aead_seal(*key, as_bytes(nonce), "[] x")));
  }
  // Only the prefix is fixed here; what follows it is the data reader's message.
  EXPECT_TRUE(opened_error(envelope_text(junk), "secret").starts_with("Données illisibles : "));
}

TEST(Envelope, WidestAcceptedParametersOpen) {
  const Data data = sample_data(1);
  // The most passes and lanes allowed, with the shortest salt (8 bytes). Memory stays at its lower
  // bound of 8192 KiB, which keeps the derivation affordable in a test.
  const FileV1 f = encrypted_file(data, Kdf{8192, 64, 16}, "8bytes!!");
  auto back = open_sealed_data(envelope_text(f), "secret");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, data);
}

TEST(Envelope, PiecesJoinToTheSameText) {
  // The payload of an encrypted file is Base64, which holds no character that JSON must escape, so
  // it can stand between head and tail unchanged.
  FileV1 f = encrypted_file(sample_data(3));
  auto pieces = serialize_envelope_pieces(f);
  ASSERT_TRUE(pieces);
  EXPECT_EQ(std::string(pieces->head.view()) + std::string(pieces->payload) +
                std::string(pieces->tail.view()),
            serialize_envelope(f).view());
  FileV1 plain;
  // The quotes inside this payload are what rules out the pieces.
  plain.payload = SecretString("{\"a\":1}");
  EXPECT_FALSE(serialize_envelope_pieces(plain));  // needs escapes: written whole
}

TEST(Envelope, StringsReadBackAfterEscapesAndRepair) {
  std::string worst;
  // Runs through the control characters 0 to 31 again and again, NUL included, none of which may
  // stand unescaped in a JSON string.
  for (int i = 0; i < 3000; ++i) worst += static_cast<char>(i % 32);  // 6 bytes each once written
  worst += "fin « é » \"\\";
  // Next to the mixed text, 100000 quotes double in size once written, and the last payload needs
  // no escape at all.
  for (const std::string& payload : {worst, std::string(100000, '"'), std::string("x") + std::string(17, 'A')}) {
    FileV1 f;
    f.payload = SecretString(payload);
    auto back = parse_envelope(serialize_envelope(f).view());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->payload.view(), payload);
  }
  FileV1 bad;
  // Invalid UTF-8 in two forms: 0xff, which never occurs in it, and 0xc3, which announces a second
  // byte that does not come. The literal is split because "\xffb" would be read as one longer hex
  // escape.
  bad.payload = SecretString("a\xff" "b\xc3");
  // 0xe9 opens a three-byte sequence, but 'l' cannot continue it.
  bad.salt = "s\xe9l";
  auto back = parse_envelope(serialize_envelope(bad).view());
  ASSERT_TRUE(back);
  // Each bad byte becomes one U+FFFD (EF BF BD) and its neighbours survive, so the text written is
  // valid JSON but no longer holds the original bytes.
  EXPECT_EQ(back->payload.view(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(back->salt, "s\xEF\xBF\xBDl");
}
