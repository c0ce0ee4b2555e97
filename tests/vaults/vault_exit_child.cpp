// vault_exit_child settle|plain
//
// A Password Safe check-in still running when main returns: the check-in is sent to a server
// of this program's own, a listening socket that never answers, and stays inside libcurl until
// an exit handler (registered before libcurl starts OpenSSL, so it runs after OpenSSL's own
// clean-up at exit) closes that socket and waits for the check-in to finish.
//   settle: main ends through settle_process_end, as the program's does; exits 0.
//   plain:  main returns; the check-in meets OpenSSL's freed state (the crash this guards
//           against).
// Exit 2: the set-up failed (the message says which step).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/process_end.hpp"
#include "vaults/fetch.hpp"

namespace {

int g_listener = -1;
std::shared_ptr<std::atomic<bool>> g_done;

void release_check_in() {
  ::close(g_listener);  // the connection waiting in its queue is reset
  if (g_done) g_done->wait(false);
}

int fail(const char* step) {
  std::fprintf(stderr, "%s: %s\n", step, std::strerror(errno));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool settle = std::strcmp(argv[1], "settle") == 0;
  std::atexit(release_check_in);

  g_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (g_listener < 0) return fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(g_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
  if (::listen(g_listener, 4) != 0) return fail("listen");
  if (::getsockname(g_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("getsockname");

  calv::VaultConn vault;
  vault.kind = calv::VaultKind::BeyondTrust;
  vault.name = "PS";
  vault.url = fmt::format("http://127.0.0.1:{}", ntohs(addr.sin_port));
  vault.secret = calv::SecretString("cle-app");
  vault.user = "svc-calv";
  calv::VaultLease lease;
  lease.request = calv::PasswordSafeRequest{vault, 57};
  auto handle = calv::release_vault_lease(std::move(lease));
  if (!handle) return fail("release_vault_lease");
  g_done = handle->done;

  // The check-in's connection waits in the listener's queue: it is inside libcurl now.
  pollfd p{g_listener, POLLIN, 0};
  if (::poll(&p, 1, 60000) != 1) return fail("poll");
  if (settle) return calv::settle_process_end(0);
  return 0;
}
