// The whole data set in one envelope file: the path and size rules, the password checks,
// round trips encrypted and plain, wrong passwords, damaged and forged files, and the write
// that never loses an older export.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backup/test_files.hpp"
#include "backup/whole_set.hpp"
#include "base/clock.hpp"
#include "store/envelope.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

struct Folder {
  fs::path dir;
  Folder() {
    dir = fs::temp_directory_path() /
          ("calv_whole_set_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
};

Data sample() {
  Data d;
  Entry folder;
  folder.id = 1;
  folder.kind = EntryKind::Folder;
  folder.name = "Parc";
  Entry ssh;
  ssh.id = 2;
  ssh.kind = EntryKind::Ssh;
  ssh.name = "Serveur";
  ssh.parent = 1;
  ssh.host = "10.0.0.2";
  ssh.password.assign("secret ssh");
  Entry rdp;
  rdp.id = 3;
  rdp.kind = EntryKind::Rdp;
  rdp.name = "Poste";
  d.entries = {folder, ssh, rdp};
  d.next_id = 3;
  d.settings.dark = false;
  d.log.push_back(LogLine{1'700'000'000, "ligne", false});
  return d;
}

TEST(ExportRules, PathSuffixSizeAndPasswordChecks) {
  struct PathCase {
    const char* typed;
    const char* written;
  };
  for (const PathCase& c : {PathCase{"/tmp/x", "/tmp/x.calvanesse"}, PathCase{"/tmp/x.bak", "/tmp/x.bak"},
                            PathCase{"  /tmp/x  ", "/tmp/x.calvanesse"}, PathCase{"/tmp/a.b/x", "/tmp/a.b/x.calvanesse"},
                            PathCase{"/tmp/x.calvanesse", "/tmp/x.calvanesse"}})
    EXPECT_EQ(export_file_path(c.typed), fs::path(c.written)) << c.typed;

  for (auto [bytes, kib] : {std::pair{1, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {2049, 3}, {0, 0}})
    EXPECT_EQ(size_in_kib(bytes), static_cast<std::uint64_t>(kib)) << bytes;

  EXPECT_EQ(check_export_password("7 carac", "7 carac"), std::optional<std::string>("Mot de passe : 8 caractères au moins"));
  EXPECT_EQ(check_export_password("éééééééé", "éééééééé"), std::nullopt) << "8 characters, 16 bytes";
  EXPECT_EQ(check_export_password("ééééééé", "ééééééé"), std::optional<std::string>("Mot de passe : 8 caractères au moins"))
      << "7 characters, 14 bytes";
  EXPECT_EQ(check_export_password("huit car", "huit cat"), std::optional<std::string>("Les deux saisies diffèrent"));
  EXPECT_EQ(check_export_password("court", "autre"), std::optional<std::string>("Mot de passe : 8 caractères au moins"))
      << "the length is checked first";

  // 2026-12-13 23:30 UTC is already the 14th an hour east.
  FakeClock clock(1'797'204'600, 3600);
  EXPECT_EQ(default_export_path("/home/moi/Documents", clock), "/home/moi/Documents/calvanesse-2026-12-14.calvanesse");
}

TEST(WholeSet, EncryptedAndPlainRoundTripsWithWrongPasswordsAndDamage) {
  Folder f;
  const Data data = sample();
  const fs::path enc = f.dir / "tout.calvanesse", plain = f.dir / "clair.calvanesse";
  auto written = export_whole_set(data, std::string_view("cheval agrafe"), enc);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, fs::file_size(enc));
  struct stat st {};
  ASSERT_EQ(::stat(enc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = slurp(enc);
  EXPECT_EQ(bytes.find("secret ssh"), std::string::npos);

  auto opened = open_import(bytes, "cheval agrafe", false);
  auto* ok = std::get_if<import_open::Opened>(&opened);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(ok->entries_file);
  ASSERT_EQ(ok->data.entries.size(), 3u);
  EXPECT_EQ(ok->data.entries[1].password.view(), "secret ssh");
  EXPECT_EQ(ok->data.log.size(), 1u);

  // No password, or a wrong one: the file asks for its password (the dialog then says
  // "Mot de passe incorrect" once the row is shown).
  EXPECT_TRUE(std::holds_alternative<import_open::NeedsPassword>(open_import(bytes, "", true)));
  EXPECT_TRUE(std::holds_alternative<import_open::NeedsPassword>(open_import(bytes, "cheval agrafé", true)));

  // One byte of the ciphertext changed: refused, never half read.
  std::string damaged = bytes;
  const std::size_t payload = damaged.find("\"payload\"");
  ASSERT_NE(payload, std::string::npos);
  const std::size_t at = damaged.find('"', payload + 11) + 5;
  damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(std::holds_alternative<import_open::NeedsPassword>(open_import(damaged, "cheval agrafe", true)));

  // Not an envelope at all; cut short; an envelope whose parameters are forged.
  for (std::string forged : {std::string("bonjour"), bytes.substr(0, bytes.size() / 2), std::string("{}")}) {
    auto r = open_import(forged, "cheval agrafe", true);
    ASSERT_TRUE(std::holds_alternative<import_open::Failed>(r)) << forged;
    EXPECT_FALSE(std::get<import_open::Failed>(r).message.empty());
  }
  EXPECT_EQ(std::get<import_open::Failed>(open_import("bonjour", "", true)).message,
            "Ce fichier n'est pas une sauvegarde Calvanesse");

  // Plain: readable without a password, every secret in clear.
  ASSERT_TRUE(export_whole_set(data, std::nullopt, plain));
  const std::string clear = slurp(plain);
  EXPECT_NE(clear.find("secret ssh"), std::string::npos);
  auto back = open_import(clear, "", false);
  ASSERT_TRUE(std::holds_alternative<import_open::Opened>(back));
  EXPECT_EQ(std::get<import_open::Opened>(back).data.entries.size(), 3u);
}

TEST(WholeSet, EntriesArrayReadsOnlyWhenAdding) {
  const std::string array = R"([{"id": 7, "kind": "Ssh", "name": "a"}, {"id": 8, "kind": "Folder", "name": "b"}])";
  auto added = open_import(array, "", true);
  auto* ok = std::get_if<import_open::Opened>(&added);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->entries_file);
  ASSERT_EQ(ok->data.entries.size(), 2u);
  EXPECT_EQ(non_folder_count(ok->data), 1u);
  auto replaced = open_import(array, "", false);
  ASSERT_TRUE(std::holds_alternative<import_open::Failed>(replaced));
  EXPECT_EQ(std::get<import_open::Failed>(replaced).message, "Ce fichier n'est pas une sauvegarde Calvanesse");
}

TEST(WholeSet, AFailedWriteLeavesTheOlderExportWhole) {
  Folder f;
  const fs::path target = f.dir / "tout.calvanesse";
  ASSERT_TRUE(export_whole_set(sample(), std::string_view("cheval agrafe"), target));
  const std::string before = slurp(target);
  // The temporary name is taken by a folder that is not empty: the write stops before the
  // target is touched.
  fs::create_directories(f.dir / "tout.calvanesse.tmp" / "occupé");
  Data bigger = sample();
  bigger.entries[2].name = "Autre poste";
  auto failed = export_whole_set(bigger, std::string_view("cheval agrafe"), target);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
  EXPECT_EQ(slurp(target), before);
  // A folder that does not exist: the system's text.
  auto missing = export_whole_set(sample(), std::nullopt, f.dir / "absent" / "x.calvanesse");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace calv
