/*
 * Sends a vault fetch or a connection test to the client for the vault's kind, and holds the
 * bodies of the threads that do this work. A fetch thread wipes its copy of the connection's
 * secrets, sends the outcome through a channel, then wakes the receiver. A lease travels inside
 * the outcome, and whoever ends up with it passes it to release_vault_lease. The handles that
 * gives back can go to await_check_ins, which waits for a limited time.
 */
#include "vaults/fetch.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "model/helpers.hpp"
#include "vaults/bitwarden.hpp"
#include "vaults/hashicorp.hpp"
#include "vaults/password_safe.hpp"

namespace calv {

namespace {

void wipe_vault_secrets(VaultConn& vault) {
  vault.secret.wipe();
  vault.password.wipe();
}

}  // namespace

Result<VaultCredentials> fetch_vault_credentials(const VaultConn& vault, std::string_view reference,
                                                 std::string_view reason,
                                                 const std::optional<std::string>& public_key,
                                                 const std::optional<std::filesystem::path>& config_folder) {
  // A blank reference is refused before any client is called.
  if (trim_white(reference).empty()) return std::unexpected(std::string("Aucune référence dans le coffre externe"));
  switch (vault.kind) {
    case VaultKind::HashiCorp:
      return hashicorp_fetch(vault, reference, public_key);
    case VaultKind::BeyondTrust:
      return password_safe_fetch(vault, reference, reason);
    // Leaves the switch for the return below it, so that every path through the function returns a
    // value.
    case VaultKind::Bitwarden:
      break;
  }
  return bitwarden_fetch(vault, reference, config_folder);
}

void vault_fetch_thread(LibraryWork, VaultFetchJob job, Sender<VaultFetchResult> tx, std::shared_ptr<Waker> waker) {
  std::optional<std::string> public_key;
  // Read before `job.entry` is moved away below. A key file that cannot be read gives no public
  // key, and the fetch goes ahead without one.
  if (job.entry.kind == EntryKind::Ssh) public_key = read_public_key(job.key_file);
  Result<VaultCredentials> outcome = fetch_vault_credentials(job.vault, job.reference, job.reason, public_key, job.config_folder);
  // Wipes the job's connection only: a Password Safe request in the lease carries its own, which
  // the check-in still needs.
  wipe_vault_secrets(job.vault);
  VaultFetchResult result{std::move(job.entry), job.stored, job.by_ai, job.reopen, std::move(outcome)};
  if (auto sent = tx.send(std::move(result)); !sent) {
    // Nobody will take it: what the fetch obtained is given back here.
    if (sent.error().value.outcome) release_vault_lease(std::move(sent.error().value.outcome->lease));
  }
  // Comes after the send, so that the woken receiver finds the result waiting.
  if (waker) waker->request_repaint();
}

// Removes the certificate file at once, ignoring errors, but leaves the check-in to a detached
// thread. A handle comes back only when that thread was started.
std::optional<CheckInHandle> release_vault_lease(VaultLease lease) {
  if (lease.cert_file) {
    std::error_code ec;
    std::filesystem::remove(*lease.cert_file, ec);
  }
  if (!lease.request) return std::nullopt;
  // The flag is shared by the thread and the handle, so either may go first.
  CheckInHandle handle{std::make_shared<std::atomic<bool>>(false)};
  try {
    std::thread(
        [done = handle.done, work = LibraryWork()](PasswordSafeRequest request) {
          password_safe_check_in(std::move(request));
          done->store(true);
          done->notify_all();
        },
        std::move(*lease.request))
        .detach();
  } catch (const std::system_error&) {
    // No thread: the request stays open on the server until its duration ends.
    lease.request->vault.secret.wipe();
    lease.request->vault.password.wipe();
    return std::nullopt;
  }
  return handle;
}

// Returns at once for an empty list. The limit is checked between sleeps of 50 ms, so it can be
// overrun: with 120 ms and a check-in still running, the wait ends at about 150 ms. Polling is
// used because waiting on a std::atomic has no time limit.
void await_check_ins(const std::vector<CheckInHandle>& handles, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto all_done = [&] {
    return std::all_of(handles.begin(), handles.end(), [](const CheckInHandle& h) { return h.done->load(); });
  };
  while (!all_done() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void test_vault_connection(VaultConn vault, Sender<Result<std::string>> tx, std::shared_ptr<Waker> waker,
                           std::optional<std::filesystem::path> config_folder) {
  const LibraryWork work;
  Result<std::string> outcome = std::string();
  switch (vault.kind) {
    case VaultKind::HashiCorp:
      outcome = hashicorp_test(vault);
      break;
    case VaultKind::BeyondTrust:
      outcome = password_safe_test(vault);
      break;
    case VaultKind::Bitwarden:
      // The key joins the session cache: the fetches that follow only sync and read.
      if (auto key = bitwarden_session(vault, config_folder)) outcome = std::string("Coffre Bitwarden déverrouillé");
      else outcome = std::unexpected(std::move(key.error()));
      break;
  }
  // The vault is this function's own copy, wiped on success and failure alike once the test no
  // longer needs it.
  wipe_vault_secrets(vault);
  (void)tx.send(std::move(outcome));
  if (waker) waker->request_repaint();
}

// The path is the private key's: "/home/u/id_ed25519" reads "/home/u/id_ed25519.pub". The content
// is returned whole, with any final newline.
std::optional<std::string> read_public_key(std::string_view key_file) {
  const std::string_view path = trim_white(key_file);
  if (path.empty()) return std::nullopt;
  auto bytes = read_whole_file(fmt::format("{}.pub", path));
  if (!bytes) return std::nullopt;
  return std::string(bytes->view());
}

}  // namespace calv
