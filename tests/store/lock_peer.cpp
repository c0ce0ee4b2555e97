// The single-instance lock seen from other processes: our helper and util-linux flock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "store/instance_lock.hpp"
#include "test_util.hpp"

using namespace calv;
using namespace calv::test;

namespace {

// A helper process holding (or refused) the lock; its first output line tells which.
struct LockHolder {
  pid_t pid = -1;
  std::string state;
  // Returns once the child has printed a full line or closed its output, so the lock is already
  // taken or refused when the test goes on. A failed exec leaves the state empty.
  explicit LockHolder(const fs::path& data) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::execl(STORE_CHILD, STORE_CHILD, "lock", data.c_str(), nullptr);
      std::_Exit(127);
    }
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') state += c;
    ::close(fds[0]);
  }
  // Waiting after the signal makes sure the child is gone, and its lock with it, before the next
  // attempt. Resetting pid lets the destructor follow an explicit call without signalling a
  // process id that may have been reused.
  void kill9() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
  ~LockHolder() { kill9(); }
};

// Holds the lock only while `true` runs: 0 means it was free, non-zero that it was not obtained,
// -1 that the shell did not exit normally.
int flock_n(const fs::path& lock_file) {
  std::string cmd = "flock -n '" + lock_file.string() + "' true";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(InstanceLockPeer, SecondProcessIsRefusedUntilTheHolderDies) {
  TempDir dir;
  const auto data = dir / "Calvanesse" / "donnees.json";  // folder does not exist yet
  LockHolder first(data);
  ASSERT_EQ(first.state, "locked");
  const auto lock_file = dir / "Calvanesse" / "instance.lock";
  EXPECT_EQ(mode_of(lock_file), 0600u);
  EXPECT_NE(flock_n(lock_file), 0);
  auto here = try_instance_lock(data);
  EXPECT_FALSE(here.fd);
  EXPECT_TRUE(here.refused);
  LockHolder second(data);
  EXPECT_EQ(second.state, "refused read-only");
  first.kill9();
  EXPECT_EQ(flock_n(lock_file), 0);
  LockHolder third(data);
  EXPECT_EQ(third.state, "locked");
  EXPECT_EQ(fs::file_size(lock_file), 0u);
}
