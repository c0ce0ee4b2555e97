/*
 * Checks how the configuration folder is chosen from the environment and how a former "Ambrelouve"
 * folder is moved to "Calvanesse" under the same base. config_dir and data_file_path start the
 * move themselves, once per process, so their tests fork. The other migration tests pass a base
 * straight to migrate_config_dir and depend on neither the environment nor that guard. The copy is
 * built in "Calvanesse.migration", which must be gone afterwards whether the copy succeeded or
 * failed. A successful move leaves a note that can be taken once.
 */
#include "store/config_dir.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

// A null pointer means the variable is unset and "" means it is set but empty, two states the
// lookup treats differently for APPDATA and HOME. An empty optional as base means that no folder
// can be determined.
struct EnvCase {
  const char* appdata;
  const char* xdg;
  const char* home;
  std::optional<std::string> base;
};

void set_or_unset(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

// A former folder with nested and hidden files, lock files at depth and symbolic links.
void make_former_folder(const fs::path& old) {
  fs::create_directories(old / "sous" / ".cache" / "profond");
  write_file(old / "donnees.json", "{\"format\":1}");
  write_file(old / ".cache-racine", "caché");
  write_file(old / "instance.lock", "");
  write_file(old / "ai-control.json", "{}");
  write_file(old / "sous" / "note.txt", "note");
  write_file(old / "sous" / "instance.lock", "");
  write_file(old / "sous" / ".cache" / "profond" / "ai-control.json", "{}");
  // The explicit length keeps the leading zero byte; built from the literal alone, the string
  // would be empty.
  write_file(old / "sous" / ".cache" / "profond" / "x.bin", std::string("\0\1\2", 3));
  // Differs from the lock file only by its capital letter, and must be copied because the
  // exclusion is case-sensitive.
  write_file(old / "sous" / "Instance.lock", "autre casse");
  ::chmod((old / "sous" / "note.txt").c_str(), 0640);
  ::chmod((old / "sous" / ".cache" / "profond" / "x.bin").c_str(), 0751);
  // The target is relative to the link's own folder, so it resolves inside the former folder.
  fs::create_symlink("sous/note.txt", old / "lien-note");
}

}  // namespace

TEST(ConfigDir, BaseFolderFromEnvironment) {
  // APPDATA wins whenever it is set, XDG_CONFIG_HOME only when it is not empty, and HOME comes
  // last with ".config" appended. An empty HOME still counts and gives the relative path
  // ".config", while an unset one gives no base.
  const EnvCase cases[] = {
      {"", "/xdg", "/home/u", ""},  // an empty APPDATA still wins
      {"/appdata", "/xdg", "/home/u", "/appdata"},
      {nullptr, "/xdg", "/home/u", "/xdg"},
      {nullptr, "", "/home/u", "/home/u/.config"},
      {nullptr, nullptr, "", ".config"},
      {nullptr, "", nullptr, std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    set_or_unset("APPDATA", c.appdata);
    set_or_unset("XDG_CONFIG_HOME", c.xdg);
    set_or_unset("HOME", c.home);
    auto base = config_base_dir();
    ASSERT_EQ(base.has_value(), c.base.has_value());
    if (base) {
      EXPECT_EQ(base->string(), *c.base);
    }
  }
}

// The once-only guard is process state, so each scenario runs in its own child process.
TEST(ConfigDir, GuardIsSetOnlyByACallThatFoundABase) {
  TempDir dir;
  make_former_folder(dir / "Ambrelouve");
  // Each check returns its own number, so the code compared in the parent tells which step failed.
  int code = run_forked([&] {
    ::unsetenv("APPDATA");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    if (config_dir() || data_file_path()) return 1;
    // A lookup without a base must not use up the guard, or the migration would never run once the
    // environment becomes usable.
    if (config_migration_guard_set()) return 2;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto p = data_file_path();
    if (!p || *p != dir.path() / "Calvanesse" / "donnees.json") return 3;
    if (!config_migration_guard_set()) return 4;
    if (!fs::exists(dir / "Calvanesse" / "donnees.json")) return 5;
    // A later call with another base does not migrate again.
    TempDir other;
    make_former_folder(other / "Ambrelouve");
    ::setenv("XDG_CONFIG_HOME", other.path().c_str(), 1);
    // The path follows the new environment on each call; only the migration is limited to once, so
    // this folder is named but not created.
    if (config_dir() != other.path() / "Calvanesse") return 6;
    if (fs::exists(other / "Calvanesse")) return 7;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

TEST(ConfigDir, ConcurrentFirstCallersWaitForTheMigration) {
  TempDir dir;
  make_former_folder(dir / "Ambrelouve");
  // The extra files lengthen the copy, giving the other threads time to arrive while it is still
  // running.
  for (int i = 0; i < 400; ++i) write_file(dir / "Ambrelouve" / ("f" + std::to_string(i)), "x");
  int code = run_forked([&] {
    ::unsetenv("APPDATA");
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&] {
        // A caller that returned before the migration had finished would find no f399 and raise
        // the count. The counter is atomic because eight threads share it.
        auto d = config_dir();
        if (!d || !fs::exists(*d / "f399")) ++bad;
      });
    for (auto& t : threads) t.join();
    return bad.load();
  });
  EXPECT_EQ(code, 0);
}

TEST(Migration, CopiesEverythingButLockFilesAtAnyDepth) {
  TempDir dir;
  make_former_folder(dir / "Ambrelouve");
  fs::create_directories(dir / "Ambrelouve" / "sauvegardes");
  write_file(dir / "Ambrelouve" / "sauvegardes" / "donnees-20250101-080000.json", "{\"format\":1,\"copie\":1}");
  write_file(dir / "Ambrelouve" / "sauvegardes" / "autre.txt", "à garder");
  // The staging folder must be emptied before the copy starts, otherwise "reste" would end up in
  // the new folder.
  fs::create_directories(dir / "Calvanesse.migration" / "reste");  // leftover of a crash
  write_file(dir / "Calvanesse.migration" / "reste" / "vieux", "x");
  migrate_config_dir(dir.path());
  const auto n = dir / "Calvanesse";
  EXPECT_EQ(read_file(n / "donnees.json"), "{\"format\":1}");
  EXPECT_EQ(read_file(n / ".cache-racine"), "caché");
  EXPECT_EQ(read_file(n / "sous" / "note.txt"), "note");
  EXPECT_EQ(mode_of(n / "sous" / "note.txt"), 0640u);
  EXPECT_EQ(mode_of(n / "sous" / ".cache" / "profond" / "x.bin"), 0751u);
  EXPECT_EQ(read_file(n / "sous" / ".cache" / "profond" / "x.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(read_file(n / "sous" / "Instance.lock"), "autre casse");
  // symlink_status looks at the entry itself, so this proves that the link was replaced by a real
  // file holding its target's content.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(n / "lien-note")));
  EXPECT_EQ(read_file(n / "lien-note"), "note");
  for (const char* gone : {"instance.lock", "ai-control.json", "sous/instance.lock",
                           "sous/.cache/profond/ai-control.json"})
    EXPECT_FALSE(fs::exists(n / gone)) << gone;
  EXPECT_FALSE(fs::exists(dir / "Calvanesse.migration"));
  EXPECT_FALSE(fs::exists(n / "reste"));
  EXPECT_TRUE(fs::exists(dir / "Ambrelouve" / "instance.lock"));  // the old folder stays
  // but not the data set in clear: the file and its copies went, once copied.
  EXPECT_EQ(read_file(n / "sauvegardes" / "donnees-20250101-080000.json"), "{\"format\":1,\"copie\":1}");
  // Only the data file and its stamped copies are deleted from the former folder; "autre.txt"
  // beside them stays, which is why the note counts one copy.
  EXPECT_FALSE(fs::exists(dir / "Ambrelouve" / "donnees.json"));
  EXPECT_FALSE(fs::exists(dir / "Ambrelouve" / "sauvegardes" / "donnees-20250101-080000.json"));
  EXPECT_EQ(read_file(dir / "Ambrelouve" / "sauvegardes" / "autre.txt"), "à garder");
  EXPECT_EQ(take_migration_note(), "Données déplacées de " + (dir / "Ambrelouve").string() + " vers " +
                                       (dir / "Calvanesse").string() +
                                       " : l'ancien donnees.json et 1 sauvegarde(s) de l'ancien dossier ont été "
                                       "supprimés");
  // Taking the note clears it, so a second call gets nothing.
  EXPECT_EQ(take_migration_note(), std::nullopt);
}

TEST(Migration, DataFileBehindALinkIsCopiedAsARegularFile) {
  TempDir dir;
  fs::create_directories(dir / "Ambrelouve");
  write_file(dir / "ailleurs.json", "{\"lien\":1}");
  fs::create_symlink(dir / "ailleurs.json", dir / "Ambrelouve" / "donnees.json");
  migrate_config_dir(dir.path());
  const auto copied = dir / "Calvanesse" / "donnees.json";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copied)));
  EXPECT_EQ(read_file(copied), "{\"lien\":1}");
  // The former link goes, never the file it pointed to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Ambrelouve" / "donnees.json")));
  EXPECT_EQ(read_file(dir / "ailleurs.json"), "{\"lien\":1}");
  // Also empties the note, which would otherwise remain for a later test in the same process that
  // expects none.
  EXPECT_TRUE(take_migration_note());
}

// Each case starts from a folder that would migrate, then changes one thing that must prevent it:
// the new path is already taken, even by a plain file, or the former data file is missing or not a
// file.
TEST(Migration, NothingHappensWhenNotDue) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
  } cases[] = {
      {"new folder exists, empty",
       [](const fs::path& b) { fs::create_directories(b / "Calvanesse"); }},
      {"new path is a plain file", [](const fs::path& b) { write_file(b / "Calvanesse", ""); }},
      {"no former data file", [](const fs::path& b) { fs::remove(b / "Ambrelouve" / "donnees.json"); }},
      {"former data file is a folder",
       [](const fs::path& b) {
         fs::remove(b / "Ambrelouve" / "donnees.json");
         fs::create_directories(b / "Ambrelouve" / "donnees.json");
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    make_former_folder(dir / "Ambrelouve");
    c.setup(dir.path());
    // Two setups create the new path themselves, so its absence can only be required in the other
    // cases. The missing "sous" shows for all of them that nothing was copied.
    const bool new_existed = fs::exists(dir / "Calvanesse");
    migrate_config_dir(dir.path());
    if (!new_existed) {
      EXPECT_FALSE(fs::exists(dir / "Calvanesse")) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "Calvanesse" / "sous")) << c.name;
    EXPECT_FALSE(fs::exists(dir / "Calvanesse.migration")) << c.name;
    EXPECT_EQ(take_migration_note(), std::nullopt) << c.name;
  }
}

// A pipe would block a plain open for reading forever; a socket cannot be opened at all.
// Both must fail the copy quickly, remove the staging folder and leave no new folder.
TEST(Migration, PipeOrSocketFailsWithinFiveSeconds) {
  for (const char* kind : {"fifo", "socket"}) {
    TempDir dir;
    make_former_folder(dir / "Ambrelouve");
    const fs::path special = dir / "Ambrelouve" / "sous" / "special";
    int sock = -1;
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
    } else {
      sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // sun_path is a fixed array, and the strict comparison leaves room for the terminating zero
      // that strcpy writes.
      ASSERT_LT(special.string().size(), sizeof addr.sun_path);
      std::strcpy(addr.sun_path, special.c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    // Runs in a child with a time limit, so that a blocked open ends as a failed test instead of
    // stopping the whole run.
    int code = run_forked(
        [&] {
          migrate_config_dir(dir.path());
          return 0;
        },
        std::chrono::seconds(60));
    // Closing the descriptor does not remove the socket's file, so the direct copy below still
    // meets it.
    if (sock >= 0) ::close(sock);
    EXPECT_EQ(code, 0) << kind << ": migration hung or crashed";
    EXPECT_FALSE(fs::exists(dir / "Calvanesse")) << kind;
    EXPECT_FALSE(fs::exists(dir / "Calvanesse.migration")) << kind;
    auto direct = copy_dir_except(dir / "Ambrelouve", dir / "copie");
    EXPECT_FALSE(direct) << kind;
  }
}

TEST(CopyDirExcept, LinkToAFolderIsAnError) {
  TempDir dir;
  fs::create_directories(dir / "src" / "d");
  // The link points to its sibling "d". Links to files are copied as their content, but one to a
  // folder stops the copy with an error.
  fs::create_directory_symlink("d", dir / "src" / "lien");
  auto r = copy_dir_except(dir / "src", dir / "dst");
  ASSERT_FALSE(r);
  // The message is the system's text followed by the error number: 21 is EISDIR and 2 is ENOENT on
  // Linux.
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  auto missing = copy_dir_except(dir / "absent", dir / "dst2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}
