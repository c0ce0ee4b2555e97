// The data file under hostile conditions: a saver killed at random moments, a file-size
// limit, a full file system, and another user's permissions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>

#include "sample_data.hpp"
#include "store/store.hpp"
#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

TEST(DurabilityPeer, SaverKilledAtRandomMomentsLeavesAReadableFile) {
  // A killed process loses nothing that reached the page cache, so the disk's flush latency
  // only slows this test down: use a memory file system when there is one.
  std::error_code ec;
  TempDir dir(fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                  ? fs::path("/dev/shm")
                  : fs::temp_directory_path());
  const fs::path p = dir / "donnees.json";
  {
    auto s = Store::open(p);
    ASSERT_TRUE(s.store.save(sample_data(1)));
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 6000);
  int encrypted_seen = 0;
  for (int round = 0; round < 200; ++round) {
    const bool enc = round % 20 == 19;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(ready[1], 1);
      ::close(ready[0]);
      ::execl(STORE_CHILD, STORE_CHILD, "save-loop", p.c_str(), enc ? "enc" : "plain", nullptr);
      std::_Exit(127);
    }
    ::close(ready[1]);
    char c = 0;
    // The saver says when its first save is done; the kill then lands inside the loop.
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "round " << round;
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself in round " << round;
    auto opened = Store::open(p);
    if (std::holds_alternative<load_outcome::Encrypted>(opened.outcome)) {
      ++encrypted_seen;
      auto data = opened.store.unlock("pw");
      ASSERT_TRUE(data) << "round " << round << ": " << data.error();
    } else {
      ASSERT_TRUE(std::holds_alternative<load_outcome::Plain>(opened.outcome))
          << "round " << round << ": "
          << (std::holds_alternative<load_outcome::Error>(opened.outcome)
                  ? std::get<load_outcome::Error>(opened.outcome).message
                  : "missing");
    }
  }
  EXPECT_GT(encrypted_seen, 0);
}

TEST(DurabilityPeer, FileSizeLimitFailsWithTheSystemTextAndKeepsTheOldFile) {
  TempDir dir;
  const fs::path p = dir / "donnees.json";
  {
    auto s = Store::open(p);
    ASSERT_TRUE(s.store.save(sample_data(1)));
  }
  const std::string before = read_file(p);
  const std::string out =
      command_output("prlimit --fsize=8192 " + std::string(STORE_CHILD) + " save " + q(p) + " 500");
  EXPECT_EQ(out, "File too large (os error 27)");
  EXPECT_EQ(read_file(p), before);
  EXPECT_FALSE(fs::exists(dir / "donnees.tmp"));  // the partial sibling is not left behind
}

TEST(DurabilityPeer, FullFileSystemFailsWithTheSystemTextAndKeepsTheOldFile) {
  TempDir dir;
  fs::create_directories(dir / "mnt");
  // A 64 KiB tmpfs in a private mount namespace: nothing outside the test sees it.
  const std::string script =
      "mount -t tmpfs -o size=64k calv-test \"$1\" || exit 125; "
      "\"$2\" save \"$1/donnees.json\" 1 >/dev/null || exit 3; "
      "cp \"$1/donnees.json\" \"$1/avant\"; "
      "\"$2\" save \"$1/donnees.json\" 2000; "
      "cmp -s \"$1/donnees.json\" \"$1/avant\" && echo intact";
  int status = 0;
  const std::string out = command_output("unshare --mount --propagation private sh -c '" + script +
                                          "' sh " + q(dir / "mnt") + " " + STORE_CHILD,
                                      &status);
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 125 || WEXITSTATUS(status) == 1) &&
      out.empty())
    GTEST_SKIP() << "mounting a tmpfs in a private namespace is not permitted here";
  EXPECT_EQ(out, "No space left on device (os error 28)\nintact");
}

TEST(DurabilityPeer, AnotherUsersPermissions) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
  TempDir dir("/tmp");  // every user may pass through /tmp, whatever TMPDIR says
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path p = dir / "donnees.json";
  {
    auto s = Store::open(p);
    ASSERT_TRUE(s.store.save(sample_data(1)));  // mode 0600, owned by root
  }
  const std::string before = read_file(p);
  const std::string as_nobody =
      "setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(STORE_CHILD);
  EXPECT_EQ(command_output(as_nobody + " open " + q(p)),
            "Lecture impossible : Permission denied (os error 13)");
  EXPECT_EQ(command_output(as_nobody + " save " + q(p) + " 1"), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(p), before);
  EXPECT_FALSE(fs::exists(dir / "donnees.tmp"));
  EXPECT_EQ(command_output(as_nobody + " open " + q(dir.path())),
            "Lecture impossible : Is a directory (os error 21)");
}
