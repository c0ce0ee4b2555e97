/*
 * Gives the askpass tests raw loopback connections and child processes whose output and exit code
 * can be checked. The socket calls work on a descriptor that the caller owns and must close.
 * Running a program blocks until its stdout closes and it exits, so whatever must answer it has to
 * run on another thread.
 */
#include "askpass_test_util.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

extern char** environ;

namespace calv::test {

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, const std::string& text) {
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

std::optional<std::string> read_until_close(int fd, int timeout_ms) {
  std::string out;
  // The deadline is fixed once, so a peer that drips bytes cannot extend it: with 5000 ms, data
  // after 2000 leaves 3000.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A reset counts as a close too; "" means the peer left without sending anything.
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Run run_self(const std::string& arg, const std::vector<std::pair<std::string, std::string>>& env) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return run_program(std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0), arg, env);
}

Run run_program(const std::string& path, const std::string& arg,
                const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    // Inherited askpass settings are dropped, so a variable missing from env is really unset in
    // the child.
    if (s.rfind("ZV_ASKPASS_", 0) == 0) continue;
    envs.push_back(s);
  }
  for (auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once envs is complete, because growing it could move the strings.
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = path;
  char* self = prog.data();
  std::string a = arg;
  char* argv[] = {self, a.data(), nullptr};
  int pipefd[2];
  (void)!::pipe2(pipefd, O_CLOEXEC);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  pid_t pid;
  Run r;
  if (posix_spawn(&pid, self, &fa, nullptr, argv, envp.data()) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  // Drained before waiting: a child blocked on a full pipe would never exit.
  char buf[4096];
  ssize_t got;
  while ((got = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(got));
  ::close(pipefd[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // Death by signal follows the shell convention, so SIGKILL (9) gives 137.
  r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

}  // namespace calv::test
