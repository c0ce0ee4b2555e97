// Time from an askpass request to its answer while the interface is idle: the interface
// thread sleeps until the request wakes it, takes the request and answers from a stored
// secret. Measured in-process (the connection alone) and as ssh sees it (the executable
// started in askpass mode), next to a plain loopback round trip and a bare process start.
// Target: under 50 ms from request to answer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "askpass/askpass_answer.hpp"
#include "askpass/askpass_helper.hpp"
#include "askpass/askpass_server.hpp"

extern char** environ;

namespace {

using namespace calv;

// The interface thread: idle until woken, then one frame of askpass answering.
struct IdleInterface {
  std::shared_ptr<AskpassServer> server = AskpassServer::start();
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  std::atomic<bool> stop{false};
  AskpassSecrets secrets;
  std::thread thread;

  IdleInterface() {
    waker->install(
        [this] {
          std::lock_guard lock(mu);
          woken = true;
          cv.notify_one();
        },
        std::thread::id());
    server->set_waker(waker);
    thread = std::thread([this] {
      std::deque<AskPrompt> queue;
      while (!stop) {
        {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return woken || stop; });
          woken = false;
        }
        waker->acknowledge();
        waker->begin_frame(waker->clock().now_mono());
        for (auto& r : server->take_requests()) {
          secrets.ssh_password.emplace("hunter2");
          askpass_answer(std::move(r), [&](std::uint64_t) { return &secrets; }, queue);
        }
      }
    });
  }
  ~IdleInterface() {
    {
      std::lock_guard lock(mu);
      stop = true;
      cv.notify_one();
    }
    thread.join();
  }
};

int connect_to(std::uint16_t port) {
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

std::string exchange(int fd, const std::string& line) {
  (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

void BM_AskpassRequestToAnswer(benchmark::State& state) {
  IdleInterface ui;
  std::string line = "{\"prompt\":\"u@h's password: \",\"sid\":1,\"token\":\"" +
                     std::string(ui.server->token().view()) + "\"}\n";
  for (auto _ : state) {
    std::string reply = exchange(connect_to(ui.server->port()), line);
    if (reply != "{\"answer\":\"hunter2\"}\n") state.SkipWithError("wrong answer");
  }
}
BENCHMARK(BM_AskpassRequestToAnswer)->Unit(benchmark::kMicrosecond);

// Reference: connect, one line each way and close, against a thread that answers at once.
void BM_ReferenceLoopbackRoundTrip(benchmark::State& state) {
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 16);
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    for (;;) {
      int c = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0 || stop) {
        if (c >= 0) ::close(c);
        return;
      }
      char buf[512];
      (void)!::recv(c, buf, sizeof buf, 0);
      (void)!::send(c, "{\"answer\":\"hunter2\"}\n", 21, MSG_NOSIGNAL);
      ::close(c);
    }
  });
  for (auto _ : state) exchange(connect_to(ntohs(a.sin_port)), "{\"prompt\":\"x\"}\n");
  stop = true;
  ::close(connect_to(ntohs(a.sin_port)));
  server.join();
  ::close(lfd);
}
BENCHMARK(BM_ReferenceLoopbackRoundTrip)->Unit(benchmark::kMicrosecond);

int spawn_wait(const char* path, char* const argv[], char* const envp[]) {
  pid_t pid;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&pid, path, &fa, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// As ssh sees it: this program started in askpass mode relays the prompt and prints the answer.
void BM_AskpassHelperProcess(benchmark::State& state) {
  IdleInterface ui;
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  std::vector<std::string> env = {"ZV_ASKPASS_HELPER=1", "ZV_ASKPASS_PORT=" + std::to_string(ui.server->port()),
                                  "ZV_ASKPASS_TOKEN=" + std::string(ui.server->token().view()), "ZV_ASKPASS_SID=1"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char prompt[] = "u@h's password: ";
  char* argv[] = {self, prompt, nullptr};
  for (auto _ : state) {
    if (spawn_wait(self, argv, envp.data()) != 0) state.SkipWithError("helper failed");
  }
}
BENCHMARK(BM_AskpassHelperProcess)->Unit(benchmark::kMillisecond);

// Reference: starting and reaping a trivial program.
void BM_ReferenceProcessStart(benchmark::State& state) {
  char t[] = "/bin/true";
  char* argv[] = {t, nullptr};
  for (auto _ : state) spawn_wait(t, argv, environ);
}
BENCHMARK(BM_ReferenceProcessStart)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (auto code = calv::askpass_helper_main(argc, argv)) return *code;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
