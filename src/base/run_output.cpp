#include "base/run_output.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "base/secret.hpp"
#include "base/signals.hpp"

namespace calv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// A descriptor that becomes readable when the process ends; invalid where the kernel (or a
// sandbox) refuses pidfd_open, and then the caller looks at the child on a short tick.
UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  (void)pid;
  return UniqueFd();
#endif
}

std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} ms", d.count());
}

struct Sink {
  UniqueFd* fd;
  std::string* text;
  bool secret;
};

// Appends, moving to a larger buffer by hand when the text is secret, so that the old one is
// zeroed before it goes.
void append_to(const Sink& s, const char* data, std::size_t n) {
  std::string& text = *s.text;
  if (s.secret && text.size() + n > text.capacity()) {
    std::string bigger;
    bigger.reserve(std::max(text.capacity() * 2, text.size() + n));
    bigger.append(text);
    secure_zero(text);
    text = std::move(bigger);
  }
  text.append(data, n);
}

// What a secret run zeroes whatever way run_output leaves.
struct SecretCopies {
  bool on;
  SpawnOptions& options;
  std::string& buf;
  ~SecretCopies() {
    if (!on) return;
    for (auto& [key, value] : options.env)
      if (value) secure_zero(*value);
    secure_zero(buf);
  }
};

// Reads what is available; false once the pipe reached its end (or failed) and was closed.
bool drain(Sink s, std::size_t max_output, bool& truncated, char* buf) {
  while (true) {
    ssize_t n = ::read(s.fd->get(), buf, kChunk);
    if (n > 0) {
      std::size_t room = s.text->size() < max_output ? max_output - s.text->size() : 0;
      std::size_t keep = std::min<std::size_t>(room, static_cast<std::size_t>(n));
      append_to(s, buf, keep);
      if (keep < static_cast<std::size_t>(n)) truncated = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    s.fd->reset();
    return false;
  }
}

}  // namespace

Result<Output> run_output(SpawnOptions options, const RunOptions& run) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::string buf(kChunk, '\0');
  const SecretCopies wipe{run.secret, options, buf};
  options.in = run.input ? Stdio::pipe() : Stdio::null();
  options.out = Stdio::pipe();
  options.err = Stdio::pipe();
  if (run.input) ignore_sigpipe();  // a child that stops reading must give EPIPE, not kill us

  auto spawned = spawn(options);
  if (!spawned) return fail(spawned.error());
  Child& child = *spawned;
  // On a failure of ours the child must not run on unattended; the handle's destructor
  // then gives it to the reaper.
  auto abandon = [&](std::string why) {
    child.kill(SIGKILL, true);
    return fail(std::move(why));
  };
  UniqueFd& in = child.stdin_pipe();
  UniqueFd& out = child.stdout_pipe();
  UniqueFd& err = child.stderr_pipe();
  for (UniqueFd* fd : {&in, &out, &err}) {
    if (fd->valid()) {
      if (auto r = set_nonblocking(fd->get()); !r) return abandon(r.error());
    }
  }
  UniqueFd pidfd = open_pidfd(child.pid());

  Output result;
  std::string_view pending = run.input.value_or(std::string_view{});
  if (in.valid() && pending.empty()) in.reset();
  std::optional<ExitStatus> status;

  while (true) {
    if (!status) {
      auto st = child.try_wait();
      if (!st) return abandon(st.error());
      status = *st;
    }
    if (status) {
      // Everything the child wrote is in the pipes by now; take it and stop, whatever
      // descendants may still hold the write ends.
      if (out.valid()) drain({&out, &result.out, run.secret}, run.max_output, result.truncated, buf.data());
      if (err.valid()) drain({&err, &result.err, run.secret}, run.max_output, result.truncated, buf.data());
      break;
    }

    int wait_ms = -1;
    if (run.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + *run.timeout - Clock::now());
      if (left.count() <= 0) {
        child.kill(SIGKILL, true);
        child.wait();
        return fail(fmt::format("« {} » n'a pas terminé dans le délai de {} : le programme a été arrêté",
                                options.argv[0], duration_text(*run.timeout)));
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    if (!pidfd.valid()) wait_ms = wait_ms < 0 ? 20 : std::min(wait_ms, 20);

    pollfd fds[4];
    nfds_t nfds = 0;
    int in_i = -1, out_i = -1, err_i = -1;
    if (in.valid()) {
      in_i = static_cast<int>(nfds);
      fds[nfds++] = {in.get(), POLLOUT, 0};
    }
    if (out.valid()) {
      out_i = static_cast<int>(nfds);
      fds[nfds++] = {out.get(), POLLIN, 0};
    }
    if (err.valid()) {
      err_i = static_cast<int>(nfds);
      fds[nfds++] = {err.get(), POLLIN, 0};
    }
    if (pidfd.valid()) fds[nfds++] = {pidfd.get(), POLLIN, 0};
    int n = ::poll(fds, nfds, wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(last_os_error_text());
    }
    if (in_i >= 0 && fds[in_i].revents) {
      while (!pending.empty()) {
        ssize_t w = ::write(in.get(), pending.data(), std::min(pending.size(), kChunk));
        if (w > 0) {
          pending.remove_prefix(static_cast<std::size_t>(w));
          continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        pending = {};  // EPIPE: the child does not want the rest
      }
      if (pending.empty()) in.reset();
    }
    if (out_i >= 0 && fds[out_i].revents) drain({&out, &result.out, run.secret}, run.max_output, result.truncated, buf.data());
    if (err_i >= 0 && fds[err_i].revents) drain({&err, &result.err, run.secret}, run.max_output, result.truncated, buf.data());
  }
  result.status = *status;
  return result;
}

}  // namespace calv
