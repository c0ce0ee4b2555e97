// Another local user plants named pipes, links and folders under the names the store is
// about to write (its temporary file, the next automatic copy and that copy's temporary
// file) in a folder both may write; and the disk fills up while the automatic copy is taken.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <functional>

#include "sample_data.hpp"
#include "store/store.hpp"
#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

constexpr int kUser = 1234;       // owns the data file and saves it
constexpr int kNeighbour = 65534;  // plants things

std::string as(int uid) {
  return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
         " --clear-groups ";
}

// Runs a shell command line as `uid`, $1 being `arg` and $VICTIM `victim`; true on success.
bool run_as(int uid, const std::string& command, const fs::path& arg, const fs::path& victim) {
  return std::system((as(uid) + "env VICTIM=" + q(victim) + " sh -c " + q(command) + " sh " +
                      q(arg))
                         .c_str()) == 0;
}

std::string copy_stamp(std::int64_t unix_time) {
  const std::time_t t = static_cast<std::time_t>(unix_time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TEST(HostileNeighbourPeer, PlantedEntriesAreNeverWrittenThroughNorWaitedOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  const std::int64_t now = 1'750'000'000;
  const std::string stamp = copy_stamp(now);
  struct Place {
    const char* name;
    std::string relative;  // from the data file's folder
  };
  const Place places[] = {
      {"temporary file", "donnees.tmp"},
      {"next automatic copy", "sauvegardes/donnees-" + stamp + ".json"},
      {"next copy's temporary file", "sauvegardes/donnees-" + stamp + ".tmp"},
  };
  struct Plant {
    const char* name;
    const char* command;  // run by the neighbour, $1 being the planted name
  };
  const Plant plants[] = {
      {"named pipe", "mkfifo \"$1\""},
      {"link to the user's file", "ln -s \"$VICTIM\" \"$1\""},
      {"empty folder", "mkdir \"$1\""},
      {"folder with a file", "mkdir \"$1\" && echo x > \"$1/f\""},
  };
  for (const Place& place : places) {
    for (const Plant& plant : plants) {
      SCOPED_TRACE(std::string(plant.name) + " as the " + place.name);
      TempDir base("/tmp");
      fs::permissions(base.path(), fs::perms(0755));
      const fs::path conf = base / "conf";
      const fs::path data_file = conf / "donnees.json";
      const fs::path victim = base / "victime.txt";
      // The user's folder is open to others (a shared folder, say); so is "sauvegardes".
      fs::create_directories(conf / "sauvegardes");
      fs::permissions(conf, fs::perms(0777));
      fs::permissions(conf / "sauvegardes", fs::perms(0777));
      write_file(victim, "le fichier de l'utilisateur\n");
      ::chmod(victim.c_str(), 0644);
      ASSERT_EQ(::chown(conf.c_str(), kUser, kUser), 0);
      ASSERT_EQ(::chown((conf / "sauvegardes").c_str(), kUser, kUser), 0);
      ASSERT_EQ(::chown(victim.c_str(), kUser, kUser), 0);
      const std::string saver = "timeout 30 " + as(kUser) + STORE_CHILD;
      ASSERT_EQ(command_output(saver + " save " + q(data_file) + " 3"), "ok");
      const auto before = Store::open(data_file);
      ASSERT_TRUE(std::holds_alternative<load_outcome::Plain>(before.outcome));
      const Data old = std::get<load_outcome::Plain>(before.outcome).data;

      const fs::path planted = conf / place.relative;
      ASSERT_TRUE(run_as(kNeighbour, plant.command, planted, victim));
      int status = 0;
      const std::string out =
          command_output(saver + " save-at " + q(data_file) + " 7 " + std::to_string(now), &status);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "the save did not come back (status " << status << ")";

      // The user's file behind the link is exactly as it was.
      EXPECT_EQ(read_file(victim), "le fichier de l'utilisateur\n");
      EXPECT_EQ(mode_of(victim), 0644u);
      // The data file is whole: the old data set, or the new one when the save went through.
      auto after = Store::open(data_file);
      auto* plain = std::get_if<load_outcome::Plain>(&after.outcome);
      ASSERT_NE(plain, nullptr);
      const bool blocked_tmp = place.relative == "donnees.tmp" &&
                               std::string(plant.name) == "folder with a file";
      if (blocked_tmp) {
        // Someone else's folder cannot be cleared away: the save fails with the system's text.
        EXPECT_EQ(out, "Directory not empty (os error 39)");
        EXPECT_EQ(plain->data, old);
        EXPECT_TRUE(fs::exists(planted / "f"));
        continue;
      }
      EXPECT_EQ(out, "ok");
      EXPECT_EQ(plain->data, sample_data(7));
      EXPECT_TRUE(is_regular(data_file));
      EXPECT_FALSE(fs::exists(fs::symlink_status(conf / "donnees.tmp")));
      // The automatic copy: in place of a pipe or a link under its name, or beside a
      // planted temporary; a folder under its name cannot be replaced and the copy is
      // given up, leaving nothing.
      const fs::path copy = conf / "sauvegardes" / ("donnees-" + stamp + ".json");
      const fs::path copy_tmp = conf / "sauvegardes" / ("donnees-" + stamp + ".tmp");
      const bool folder_at_copy = place.relative.ends_with(".json") &&
                                  std::string(plant.name).find("folder") != std::string::npos;
      const bool folder_at_copy_tmp = place.relative.ends_with(".tmp") &&
                                      place.relative != "donnees.tmp" &&
                                      std::string(plant.name) == "folder with a file";
      if (folder_at_copy || folder_at_copy_tmp) {
        EXPECT_TRUE(fs::is_directory(planted));
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder_at_copy ? copy_tmp : copy)));
      } else {
        ASSERT_TRUE(is_regular(copy));
        EXPECT_EQ(mode_of(copy), 0600u);
        auto copied = Store::open(copy);
        auto* c = std::get_if<load_outcome::Plain>(&copied.outcome);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->data, old);
        EXPECT_FALSE(fs::exists(fs::symlink_status(copy_tmp)));
      }
    }
  }
}

TEST(HostileNeighbourPeer, StickyFolderRefusesToClearAnotherUsersEntry) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  // A world-writable folder with the sticky bit, owned by root (as /tmp is): the user may not
  // remove the neighbour's entry, so the save fails with the system's text and waits on
  // nothing, writing nowhere else.
  TempDir base("/tmp");
  fs::permissions(base.path(), fs::perms(01777));
  const fs::path data_file = base / "donnees.json";
  const fs::path victim = base / "victime.txt";
  write_file(victim, "intact\n");
  ASSERT_EQ(::chown(victim.c_str(), kUser, kUser), 0);
  const std::string saver = "timeout 30 " + as(kUser) + STORE_CHILD;
  ASSERT_EQ(command_output(saver + " save " + q(data_file) + " 2"), "ok");
  const std::string bytes = read_file(data_file);
  for (const char* plant : {"mkfifo \"$1\"", "ln -s \"$VICTIM\" \"$1\""}) {
    SCOPED_TRACE(plant);
    ASSERT_TRUE(run_as(kNeighbour, plant, base / "donnees.tmp", victim));
    int status = 0;
    EXPECT_EQ(command_output(saver + " save " + q(data_file) + " 5", &status),
              "Operation not permitted (os error 1)");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(data_file), bytes);
    EXPECT_EQ(read_file(victim), "intact\n");
    fs::remove(base / "donnees.tmp");
  }
}

TEST(HostileNeighbourPeer, DiskFullDuringTheAutomaticCopyLeavesNoPartialCopy) {
  TempDir dir;
  fs::create_directories(dir / "mnt");
  // In a private mount namespace, a small tmpfs holding the data file and ten good copies.
  // A filler leaves less room than one copy needs: the copy, then the save, fail; nothing
  // partial remains and the ten copies are intact. With room again, the next copy rotates
  // the oldest away and ten good copies remain.
  const std::string script = R"SH(
m="$1"; child="$2"
mount -t tmpfs -o size=4m calv-test "$m" || exit 125
"$child" save "$m/donnees.json" 80 >/dev/null || exit 3
mkdir "$m/sauvegardes"
for d in 01 02 03 04 05 06 07 08 09 10; do cp "$m/donnees.json" "$m/sauvegardes/donnees-202401$d-120000.json"; done
mkdir "$m/avant"; cp "$m"/sauvegardes/* "$m/avant/"
size=$(stat -c %s "$m/donnees.json")
free_kib=$(df -k --output=avail "$m" | tail -1)
dd if=/dev/zero of="$m/filler" bs=1k count=$((free_kib - 8)) 2>/dev/null
[ "$size" -gt 16384 ] || { echo "data file too small: $size"; exit 4; }
"$child" save "$m/donnees.json" 81
ls "$m/sauvegardes" | tr '\n' ' '; echo
for f in "$m"/avant/*; do cmp -s "$f" "$m/sauvegardes/$(basename "$f")" || echo "changed $(basename "$f")"; done
rm "$m/filler"
"$child" save "$m/donnees.json" 82
ls "$m/sauvegardes" | wc -l
ls "$m/sauvegardes" | grep -c 'donnees-20240101-' || true
for f in "$m"/sauvegardes/*; do "$child" open "$f"; done | sort | uniq -c | sed 's/^ *//'
)SH";
  write_file(dir / "plein.sh", script);
  int status = 0;
  const std::string out =
      command_output("unshare --mount --propagation private sh " + q(dir / "plein.sh") + " " +
                      q(dir / "mnt") + " " + STORE_CHILD,
                  &status);
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 125 || WEXITSTATUS(status) == 1) &&
      out.empty())
    GTEST_SKIP() << "mounting a tmpfs in a private namespace is not permitted here";
  EXPECT_EQ(out,
            "No space left on device (os error 28)\n"
            "donnees-20240101-120000.json donnees-20240102-120000.json "
            "donnees-20240103-120000.json donnees-20240104-120000.json "
            "donnees-20240105-120000.json donnees-20240106-120000.json "
            "donnees-20240107-120000.json donnees-20240108-120000.json "
            "donnees-20240109-120000.json donnees-20240110-120000.json \n"
            "ok\n"
            "10\n"
            "0\n"
            "10 Plain");
}

// Protection is turned on while the copies' folder cannot be written (a read-only mount):
// the data file is encrypted, the copies stay plain and the store says so. The next run,
// with the folder writable again, finds the plain copies itself and encrypts them at its
// first save.
TEST(HostileNeighbourPeer, CopiesLeftPlainByAFailedRewriteAreSealedByALaterRun) {
  TempDir dir;
  const fs::path data = dir / "donnees.json";
  write_file(data, std::string(seal_data(sample_data(3, "courant"), {})->view()));
  fs::create_directories(dir / "sauvegardes");
  for (const char* stamp : {"20250101-080000", "20250102-080000"})
    write_file(dir / "sauvegardes" / (std::string("donnees-") + stamp + ".json"),
               std::string(seal_data(sample_data(3, stamp), {})->view()));
  const std::string script =
      "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || exit 125; "
      "\"$2\" protect \"$3\" 'maître'";
  int status = 0;
  const std::string out = command_output("unshare --mount --propagation private sh -c " + q(script) + " sh " +
                                          q(dir / "sauvegardes") + " " + STORE_CHILD + " " + q(data),
                                      &status);
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 125 || WEXITSTATUS(status) == 1) && out.empty())
    GTEST_SKIP() << "a read-only mount in a private namespace is not permitted here";
  EXPECT_EQ(out, "ok\nplain copies");
  EXPECT_TRUE(std::holds_alternative<load_outcome::Encrypted>(Store::open(data).outcome));
  EXPECT_NE(read_file(dir / "sauvegardes" / "donnees-20250101-080000.json").find("mot de passe"), std::string::npos);

  EXPECT_EQ(command_output(std::string(STORE_CHILD) + " unlock-save " + q(data) + " 'maître'"),
            "plain copies\nok\nsealed copies");
  for (const auto& e : fs::directory_iterator(dir / "sauvegardes")) {
    EXPECT_EQ(read_file(e.path()).find("mot de passe"), std::string::npos) << e.path();
    EXPECT_TRUE(std::holds_alternative<load_outcome::Encrypted>(Store::open(e.path()).outcome)) << e.path();
  }
  EXPECT_EQ(command_output(std::string(STORE_CHILD) + " unlock-save " + q(data) + " 'maître'"),
            "sealed copies\nok\nsealed copies");
}
