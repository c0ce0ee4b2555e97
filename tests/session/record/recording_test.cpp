// The .enr format: names, the header line, round trips plain and sealed, and damaged files.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "session/record/record_files.hpp"

#include "base/clock.hpp"
#include "session/record/record_names.hpp"
#include "session/record/recording.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::slurp;
using test::spit;

SecretKey key_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> b{};
  b.fill(fill);
  return SecretKey(b);
}

// Least significant byte first: le32(12) gives the bytes 0C 00 00 00.
std::string le32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Builds the body of an unsealed record: eight bytes of time, lowest first, one byte of kind, then
// the data. A body with empty data is therefore 9 bytes long, which is why callers put le32(9 +
// data size) in front of it.
std::string plain_body(std::uint64_t ms, char kind, std::string_view data) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += static_cast<char>((ms >> (8 * i)) & 0xFF);
  s += kind;
  s.append(data);
  return s;
}

// 5 March 2024 13:07:09 UTC.
constexpr std::int64_t kT = 1709644029;

TEST(RecordNames, SanitizeStemAndCutName) {
  // Each refused character becomes its own underscore and runs are not merged, so the colon and
  // the space give two.
  EXPECT_EQ(sanitize_file_stem("Serveur: prod/01"), "Serveur__prod_01");
  EXPECT_EQ(sanitize_file_stem("Élise-2.bak"), "Élise-2.bak");
  // Letters and digits outside ASCII are kept; the space, the tab and the exclamation mark are
  // replaced.
  EXPECT_EQ(sanitize_file_stem("東京 ١٢٣\t!"), "東京_١٢٣__");
  EXPECT_EQ(sanitize_file_stem(""), "");
  // The offset of 3600 s puts local time one hour ahead, so 13:07:09 UTC appears as 14-07-09 in
  // the names below.
  FakeClock clock(kT, 3600);
  const std::string eighty(80, 'a');
  EXPECT_EQ(recording_file_name("/d", eighty, "enr", clock), fs::path("/d/2024-03-05_14-07-09_" + std::string(60, 'a') + ".enr"));
  // 60 characters, not bytes.
  std::string accents;
  // Each "é" takes two bytes in UTF-8, so a cut at 60 bytes would leave only 30 of them.
  for (int i = 0; i < 70; ++i) accents += "é";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "é";
  EXPECT_EQ(recording_file_name("/d", accents, "png", clock).filename(), "2024-03-05_14-07-09_" + sixty + ".png");
  // An empty stem is not an error: the name keeps its date and the underscore after it.
  EXPECT_EQ(recording_file_name("/d", "", "enr", clock).filename(), "2024-03-05_14-07-09_.enr");
}

TEST(RecordNames, TimestampPrefix) {
  // The prefix is 20 characters long and counts only when at least one more character follows it.
  EXPECT_FALSE(has_timestamp_prefix("2024-03-05_14-07-09_"));
  EXPECT_TRUE(has_timestamp_prefix("2024-03-05_14-07-09_a"));
  // Here the date and the time are joined by a hyphen where an underscore is required; the next
  // case has a letter in place of a digit.
  EXPECT_FALSE(has_timestamp_prefix("2024-03-05-14-07-09_a"));
  EXPECT_FALSE(has_timestamp_prefix("2024-03-05_14-07-0x_a"));
  EXPECT_FALSE(has_timestamp_prefix("notes.log"));
}

// Compares the exact text, so key order, spacing and escaping are all part of the format. The
// reader is looser than the writer: it also takes an array in field order and skips keys it does
// not know, even with nested values.
TEST(RecordingHeader, GoldenLineAndReaderRules) {
  const RecordingHeader h{"term", "Serveur web", "10.0.0.5:2222", kT, false};
  EXPECT_EQ(header_json(h),
            R"({"kind":"term","name":"Serveur web","target":"10.0.0.5:2222","start":1709644029,"encrypted":false})");
  EXPECT_EQ(header_json(RecordingHeader{"image", "é \"q\" \\ \x01", "h", -5, true}),
            R"({"kind":"image","name":"é \"q\" \\ \u0001","target":"h","start":-5,"encrypted":true})");
  ASSERT_TRUE(parse_header(header_json(h) + "\n"));
  EXPECT_EQ(*parse_header(header_json(h) + "\n"), h);
  // The positional form and unknown keys.
  auto arr = parse_header(R"(["image","n","t",7,true])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, (RecordingHeader{"image", "n", "t", 7, true}));
  EXPECT_TRUE(parse_header(R"({"x":[1,{"y":2}],"kind":"term","name":"n","target":"t","start":1,"encrypted":false})"));
  // Each entry breaks one rule: nothing at all, no fields, a missing field, a repeated key, a
  // fractional start, a start of 2^63 (one more than a signed 64-bit integer holds), a string
  // where a boolean belongs, an array one item short, and an array that is never closed. All must
  // give the same message.
  const std::string bad[] = {
      "",
      "{}",
      R"({"kind":"term","name":"n","target":"t","start":1})",
      R"({"kind":"term","kind":"term","name":"n","target":"t","start":1,"encrypted":false})",
      R"({"kind":"term","name":"n","target":"t","start":1.5,"encrypted":false})",
      R"({"kind":"term","name":"n","target":"t","start":9223372036854775808,"encrypted":false})",
      R"({"kind":"term","name":"n","target":"t","start":1,"encrypted":"non"})",
      R"(["term","n","t",1])",
      "[1,2",
  };
  for (const std::string& text : bad) {
    auto r = parse_header(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), "Fichier d'enregistrement illisible") << text;
  }
}

// Writes 'r' then three 'o' events with the fake clock moving between them.
fs::path write_sample(const fs::path& dir, FakeClock& clock, const SecretKey* key) {
  // The caller's clock is moved by 62,507 ms in total and stays there. There is no close() here:
  // callers read the file once `rec` has gone out of scope, and expect all four events in it.
  auto rec = Recorder::create(dir, "term", "Serveur web", "10.0.0.5:2222", key, clock);
  EXPECT_TRUE(rec) << (rec ? "" : rec.error());
  // The explicit length of 4 matters, since a string built from the literal alone would stop at
  // the first zero byte.
  rec->write_event(record_event::kResize, std::string("\x50\x00\x18\x00", 4));
  clock.advance(std::chrono::milliseconds(1500));
  rec->write_event(record_event::kOutput, "bonjour\r\n");
  clock.advance(std::chrono::milliseconds(61'000));
  rec->write_event(record_event::kOutput, "");
  clock.advance(std::chrono::milliseconds(7));
  rec->write_event(record_event::kOutput, std::string(20000, 'x'));
  return rec->path();
}

TEST(Recording, RoundTripPlainAndSealed) {
  TempDir dir;
  FakeClock clock(kT, 3600);
  const SecretKey key = key_of(7);
  for (const SecretKey* k : {static_cast<const SecretKey*>(nullptr), &key}) {
    // The clock is shared by both passes and not reset. The plain file is made first, at 14:07:09;
    // its events move the time by 62.507 s, so the sealed file is named 14-08-11.
    const fs::path path = write_sample(dir.path / (k ? "sealed" : "plain"), clock, k);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(path.filename().string().substr(0, 20), k ? "2024-03-05_14-08-11_" : "2024-03-05_14-07-09_");
    auto r = read_recording(path, k);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->header.kind, "term");
    EXPECT_EQ(r->header.encrypted, k != nullptr);
    ASSERT_EQ(r->events.size(), 4u);
    // Times count from the creation of the recorder, so the first event is at 0 and the later ones
    // add up the steps: 1500, then 1500 + 61000 = 62500, then 62507.
    EXPECT_EQ(r->events[0], (RecordEvent{0, 'r', std::string("\x50\x00\x18\x00", 4)}));
    EXPECT_EQ(r->events[1], (RecordEvent{1500, 'o', "bonjour\r\n"}));
    EXPECT_EQ(r->events[2], (RecordEvent{62500, 'o', ""}));
    EXPECT_EQ(r->events[3], (RecordEvent{62507, 'o', std::string(20000, 'x')}));
    const std::string bytes = slurp(path);
    if (k) {
      // Nothing typed or seen is in clear in a sealed file.
      EXPECT_EQ(bytes.find("bonjour"), std::string::npos);
      EXPECT_EQ(bytes.find("xxxxxxxx"), std::string::npos);
      // Length = nonce + time + type + data + tag.
      const std::size_t after_header = bytes.find('\n') + 1;
      // The first record is the resize event: 24 bytes of nonce, 8 + 1 for time and type, 4 of
      // data and 16 of tag make 53. The length does not count its own four bytes.
      EXPECT_EQ(bytes.substr(after_header, 4), le32(24 + 9 + 4 + 16));
    } else {
      // The header line is the golden one.
      EXPECT_EQ(bytes.substr(0, bytes.find('\n') + 1),
                R"({"kind":"term","name":"Serveur web","target":"10.0.0.5:2222","start":1709644029,"encrypted":false})"
                "\n");
    }
  }
}

TEST(Recording, SealedNeedsTheSameKey) {
  TempDir dir;
  FakeClock clock;
  const SecretKey key = key_of(1);
  const SecretKey other = key_of(2);
  const fs::path path = write_sample(dir.path, clock, &key);
  // A missing key and a wrong key give different messages, and both are errors, unlike a cut file,
  // which yields the events before the cut.
  auto none = read_recording(path, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Enregistrement chiffré : déverrouillez le coffre (et définissez le même mot de passe maître)");
  auto wrong = read_recording(path, &other);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Déchiffrement impossible : enregistrement fait avec un autre mot de passe maître");
  // A key given for a plain recording is not used.
  const fs::path plain = write_sample(dir.path / "p", clock, nullptr);
  EXPECT_TRUE(read_recording(plain, &other));
}

TEST(Recording, DamagedFilesKeepWhatCameBefore) {
  TempDir dir;
  const std::string header =
      R"({"kind":"term","name":"n","target":"t","start":1,"encrypted":false})"
      "\n";
  // The length covers the body only: 9 + 3 = 12 here, with the four length bytes left out.
  const std::string r1 = le32(9 + 3) + plain_body(10, 'o', "abc");
  const std::string r2 = le32(9 + 2) + plain_body(20, 'o', "de");
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t events;  // expected, or SIZE_MAX for an error
    std::string error = {};
  };
  // Only a bad header is an error; a bad record ends the list and keeps what came before. The cut
  // body holds 4 of its 11 bytes. A length of kMaxRecordLength + 1 is refused, and the maximum
  // itself runs past the end of the file. A body of 8 bytes is below the minimum of 9, and reading
  // stops there: the good record after it is not picked up, so the count is 0.
  const Case cases[] = {
      {"empty file", "", SIZE_MAX, "Fichier d'enregistrement illisible"},
      {"not a header", "bonjour\n" + r1, SIZE_MAX, "Fichier d'enregistrement illisible"},
      {"header only", header, 0},
      {"header without line feed", header.substr(0, header.size() - 1), 0},
      {"two records", header + r1 + r2, 2},
      {"cut inside a length", header + r1 + r2.substr(0, 2), 1},
      {"cut inside a body", header + r1 + r2.substr(0, 8), 1},
      {"oversized length stops", header + r1 + le32(kMaxRecordLength + 1) + r2, 1},
      {"64 MiB length, file shorter", header + r1 + le32(kMaxRecordLength) + r2, 1},
      {"9-byte body: empty data", header + le32(9) + plain_body(5, 'o', "") + r1, 2},
      {"8-byte body stops", header + le32(8) + plain_body(5, 'o', "").substr(0, 8) + r1, 0},
      {"invalid UTF-8 header", "{\"kind\":\"\xff\"}\n", SIZE_MAX, "le flux ne contient pas d'UTF-8 valide"},
  };
  for (const Case& c : cases) {
    const fs::path p = dir.path / "x.enr";
    // spit truncates, so each case replaces the bytes of the one before under the same name.
    spit(p, c.bytes);
    auto r = read_recording(p, nullptr);
    if (c.events == SIZE_MAX) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(r->events.size(), c.events) << c.what;
    }
  }
  auto missing = read_recording(dir.path / "absent.enr", nullptr);
  ASSERT_FALSE(missing);
  // Error 2 is ENOENT: the system's reason must reach the message.
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

TEST(Recording, TruncatedSealedFileGivesItsPrefix) {
  TempDir dir;
  FakeClock clock;
  const SecretKey key = key_of(3);
  const fs::path path = write_sample(dir.path, clock, &key);
  const std::string bytes = slurp(path);
  // Every cut gives the events whose records are whole, never an error.
  std::size_t last = 0;
  // The first cut falls just after the header line, so the header is whole in each prefix. Steps
  // of 7 bytes land at varied places inside lengths and bodies, and the event count must not drop
  // as the prefix grows.
  for (std::size_t cut = bytes.find('\n') + 1; cut <= bytes.size(); cut += 7) {
    auto r = parse_recording(std::string_view(bytes).substr(0, cut), &key);
    ASSERT_TRUE(r) << cut;
    EXPECT_GE(r->events.size(), last);
    last = r->events.size();
  }
  // A sealed body shorter than the nonce ends the list.
  spit(dir.path / "short.enr", bytes.substr(0, bytes.find('\n') + 1) + le32(10) + std::string(10, 'z'));
  // The length of 10 matches the ten bytes that follow, so the record is complete but cannot hold
  // a 24-byte nonce.
  auto r = read_recording(dir.path / "short.enr", &key);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->events.empty());
}

TEST(Recorder, ExclusiveCreationAndFlushEveryTwoSeconds) {
  TempDir dir;
  FakeClock clock(kT, 0);
  // Neither "a" nor "b" exists yet: create has to make both folders.
  auto first = Recorder::create(dir.path / "a" / "b", "term", "s", "t", nullptr, clock);
  ASSERT_TRUE(first) << first.error();
  // The same name in the same second: the file exists.
  auto second = Recorder::create(dir.path / "a" / "b", "term", "s", "t", nullptr, clock);
  ASSERT_FALSE(second);
  // Error 17 is EEXIST. The first recording must not be overwritten or appended to, unlike a text
  // log, which shares its file.
  EXPECT_NE(second.error().find("os error 17"), std::string::npos) << second.error();
  // Nothing reaches the disk before the first flush.
  EXPECT_EQ(slurp(first->path()), "");
  clock.advance(std::chrono::milliseconds(2000));
  first->write_event('o', "a");
  // A flush needs more than 2000 ms since the last one, or since creation. Until then even the
  // header line is held back.
  EXPECT_EQ(slurp(first->path()), "") << "exactly 2 s does not flush";
  clock.advance(std::chrono::milliseconds(1));
  // At 2001 ms the flush comes after the event is added, so "b" reaches the disk together with "a"
  // and the header.
  first->write_event('o', "b");
  auto r = read_recording(first->path(), nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->events.size(), 2u);
  first->write_event('o', "c");
  // No time has passed since that flush, so "c" waits in memory until close() writes it.
  EXPECT_EQ(read_recording(first->path(), nullptr)->events.size(), 2u);
  first->close();
  EXPECT_EQ(read_recording(first->path(), nullptr)->events.size(), 3u);
}

TEST(Recorder, StartIsUnixTimeWhileTheNameIsLocal) {
  TempDir dir;
  FakeClock clock(kT, 3600);  // one hour ahead of UTC
  auto rec = Recorder::create(dir.path, "term", "Serveur web", "h", nullptr, clock);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->path().filename(), "2024-03-05_14-07-09_Serveur_web.enr");
  // The header is buffered too, so the recorder must be closed before the file's first line can be
  // read.
  rec->close();
  auto h = read_header_line(rec->path());
  ASSERT_TRUE(h);
  // The name shows 14:07:09, but the stored start ignores the offset and stays in UTC seconds.
  EXPECT_EQ(h->start, kT);
}

}  // namespace
}  // namespace calv
