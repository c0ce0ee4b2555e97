// The entries file: what it holds with and without passwords, its mode, and the errors of
// reading one, with the reader's line and column.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backup/test_files.hpp"
#include "backup/entries_file.hpp"
#include "model/data_json.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

using testing::slurp;

// Each test gets a folder of its own. The process id and the test name are in its path, so tests
// run at the same time in separate processes do not share files.
struct EntriesFile : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("calv_entries_file_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run that did not reach TearDown would bring old files into this
    // one.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const fs::path& p, std::string_view text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
};

// Only the first entry carries secrets, one in each secret field, so a test can tell whether both
// fields are kept or dropped. The second shows that an ordinary field such as the url comes
// through either way.
Data with_secrets() {
  Data d;
  Entry ssh;
  ssh.id = 4;
  ssh.kind = EntryKind::Ssh;
  ssh.name = "Serveur";
  ssh.password.assign("mdp-ssh");
  ssh.key_passphrase.assign("phrase-cle");
  ssh.vault_id = 9;
  Entry web;
  web.id = 5;
  web.kind = EntryKind::Web;
  web.name = "Console";
  web.url = "https://console";
  d.entries = {ssh, web};
  return d;
}

TEST_F(EntriesFile, WithAndWithoutPasswordsPrivateFile) {
  const Data data = with_secrets();
  const fs::path file = dir / "export-connexions.json";
  // Both exports go to the same path, so the second round also replaces an existing file.
  for (bool with : {false, true}) {
    SCOPED_TRACE(with);
    auto n = export_entries_file(data, with, file);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 2u);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that stat returns with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = slurp(file);
    // The raw text is searched as well as the parsed entries: a secret written under some other
    // key would show up here.
    EXPECT_EQ(text.find("mdp-ssh") != std::string::npos, with);
    EXPECT_EQ(text.find("phrase-cle") != std::string::npos, with);
    auto back = read_entries_file(file);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].password.view(), with ? "mdp-ssh" : "");
    EXPECT_EQ((*back)[0].key_passphrase.view(), with ? "phrase-cle" : "");
    EXPECT_EQ((*back)[1].url, "https://console");
  }
  // The tree itself keeps its secrets.
  EXPECT_EQ(data.entries[0].password.view(), "mdp-ssh");
  // An empty tree: an empty array.
  ASSERT_TRUE(export_entries_file(Data{}, false, file));
  // The file held the export with passwords until now, so an exact "[]" also shows that nothing of
  // the longer content remains.
  EXPECT_EQ(slurp(file), "[]");
}

TEST_F(EntriesFile, ReadErrorsNameTheirPlace) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  const Case cases[] = {
      {"{\n  \"id\": 1\n}", "at line 1 column"},          // an object, not an array
      {"[\n  {\"id\": 1,}\n]", "at line 2 column"},      // a trailing comma
      {"[{\"id\": 1, \"id\": 2}]", "duplicate field `id`"},  // a key twice
      {"", "at line 1 column 0"},
  };
  // Opening the stream truncates f.json, so each case is read alone.
  for (const Case& c : cases) {
    write(dir / "f.json", c.text);
    auto r = read_entries_file(dir / "f.json");
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
  }
  auto missing = read_entries_file(dir / "absent.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto folder = read_entries_file(dir);
  ASSERT_FALSE(folder);
  // Error 21 is EISDIR on Linux. Only the number is compared, not the wording around it.
  EXPECT_NE(folder.error().find("os error 21"), std::string::npos) << folder.error();
}

}  // namespace
}  // namespace calv
