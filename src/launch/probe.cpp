#include "launch/probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/os_error.hpp"

namespace calv {

namespace {

using Steady = std::chrono::steady_clock;

// The addresses of (host, port): a numeric address as it stands, anything else through the
// system resolver.
Result<std::vector<sockaddr_storage>> resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  const std::string service = std::to_string(port);
  addrinfo* list = nullptr;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    hints.ai_flags = AI_NUMERICSERV;
    rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  }
  if (rc != 0) {
    std::string why = rc == EAI_SYSTEM ? last_os_error_text() : std::string(::gai_strerror(rc));
    return fail(fmt::format("nom introuvable (failed to lookup address information: {})", why));
  }
  std::vector<sockaddr_storage> out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    out.push_back(s);
  }
  ::freeaddrinfo(list);
  return out;
}

socklen_t length_of(const sockaddr_storage& s) {
  return s.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// One connection attempt bounded by `timeout`; closed at once when it succeeds.
Result<void> connect_once(const sockaddr_storage& addr, std::chrono::milliseconds timeout) {
  UniqueFd fd(::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(last_os_error_text());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length_of(addr)) == 0) return {};
  if (errno != EINPROGRESS) return fail(last_os_error_text());
  const auto deadline = Steady::now() + timeout;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
    if (left.count() <= 0) return fail("connection timed out");
    pollfd p{fd.get(), POLLOUT, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) continue;  // the deadline check above ends the loop
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return fail(last_os_error_text());
    if (err != 0) return fail(os_error_text(err));
    if (p.revents & (POLLERR | POLLHUP)) return fail("no error set after POLLHUP");
    return {};
  }
}

struct JobQueue {
  std::mutex mu;
  Receiver<ProbeJob> rx;
};

void probe_worker_thread(std::shared_ptr<JobQueue> queue, Sender<ProbeResult> results,
                         std::shared_ptr<Waker> waker, ProbeFn probe) {
  for (;;) {
    std::expected<ProbeJob, RecvError> job;
    {
      // Held only while waiting for a job, so the other workers queue up behind it and one
      // of them takes the next job while this one probes.
      std::lock_guard lock(queue->mu);
      job = queue->rx.recv();
    }
    if (!job) return;  // every job sender is gone
    ProbeResult r{job->entry_id, probe ? probe(*job) : tcp_probe(std::move(job->host), job->port, job->timeout_ms)};
    if (!results.send(std::move(r))) return;  // the window is gone
    if (waker) waker->request_repaint();
  }
}

}  // namespace

std::uint64_t effective_probe_timeout(std::uint64_t timeout_ms) {
  return std::max(timeout_ms, kProbeMinTimeoutMs);
}

Result<std::uint64_t> tcp_probe(std::string host, std::uint16_t port, std::uint64_t timeout_ms) {
  const auto start = Steady::now();
  auto addrs = resolve(host, port);
  if (!addrs) return fail(addrs.error());
  std::string reason = "aucune adresse";
  // Far beyond any setting, and small enough for the poll's int.
  const auto timeout = std::chrono::milliseconds(std::min<std::uint64_t>(effective_probe_timeout(timeout_ms), 1ull << 40));
  for (const sockaddr_storage& a : *addrs) {
    auto r = connect_once(a, timeout);
    if (r) {
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
      return static_cast<std::uint64_t>(std::max<long long>(took, 0));
    }
    reason = r.error();
  }
  return fail(reason);
}

Sender<ProbeJob> start_probe_workers(std::size_t count, const Sender<ProbeResult>& results,
                                     std::shared_ptr<Waker> waker, ProbeFn probe) {
  auto ch = Channel<ProbeJob>::unbounded();
  auto queue = std::make_shared<JobQueue>();
  queue->rx = std::move(ch.rx);
  for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
    try {
      std::thread(probe_worker_thread, queue, results, waker, probe).detach();
    } catch (const std::system_error&) {
      // A worker that cannot be created leaves the others to share the queue; with none at
      // all the jobs simply wait.
      break;
    }
  }
  return std::move(ch.tx);
}

}  // namespace calv
