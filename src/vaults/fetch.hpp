// Fetching an entry's credentials from its vault on a worker thread, giving back what the
// session held when it ends, and the connection test of the vault dialog.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/channel.hpp"
#include "base/process_end.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"
#include "model/entry.hpp"
#include "model/vault_conn.hpp"
#include "vaults/credentials.hpp"

namespace calv {

// Dispatches on the vault's kind; a reference of blanks only fails at once with
// "Aucune référence dans le coffre externe". `reason` goes with a Password Safe request;
// `config_folder`, the folder of the data file, holds the Bitwarden client's state.
Result<VaultCredentials> fetch_vault_credentials(const VaultConn& vault, std::string_view reference,
                                                 std::string_view reason,
                                                 const std::optional<std::string>& public_key,
                                                 const std::optional<std::filesystem::path>& config_folder = std::nullopt);

// The reason of a request when the person typed none.
inline constexpr std::string_view kDefaultVaultReason = "Connexion depuis Calvanesse";

// What an opening hands to its fetch thread; everything is the thread's own copy.
struct VaultFetchJob {
  VaultConn vault;
  std::string reference;
  std::string reason;    // typed at the sensitive-access gate, else kDefaultVaultReason
  std::string key_file;  // SSH entries: the effective key, whose ".pub" twin gets signed
  std::optional<std::filesystem::path> config_folder;  // the data file's folder
  Entry entry;
  bool stored = true;  // given back unchanged
  bool by_ai = false;  // given back unchanged
  std::optional<std::uint64_t> reopen;  // the session reconnected in place; given back unchanged
};

// What the fetch thread sends back to the interface.
struct VaultFetchResult {
  Entry entry;
  bool stored = true;
  bool by_ai = false;
  std::optional<std::uint64_t> reopen;
  Result<VaultCredentials> outcome;
};

// The body of a fetch thread: fetches, wipes its copy of the vault's secrets, sends one
// result (a closed channel is ignored) and wakes the interface. The caller makes the guard.
void vault_fetch_thread(LibraryWork, VaultFetchJob job, Sender<VaultFetchResult> tx, std::shared_ptr<Waker> waker);

// A check-in running on its own thread; `done` turns true, and is notified, when it has
// finished.
struct CheckInHandle {
  std::shared_ptr<std::atomic<bool>> done;
};

// Deletes the certificate file (a failure is ignored) and checks the Password Safe request in
// on a detached thread, whose handle it gives.
std::optional<CheckInHandle> release_vault_lease(VaultLease lease);

// Waits until every check-in has finished or `limit` has passed, looking every 50 ms.
void await_check_ins(const std::vector<CheckInHandle>& handles, std::chrono::milliseconds limit);

// The body of a connection-test thread: one success or error text, then the wake-up.
void test_vault_connection(VaultConn vault, Sender<Result<std::string>> tx, std::shared_ptr<Waker> waker,
                           std::optional<std::filesystem::path> config_folder = std::nullopt);

// "<key file>.pub" (the key file's path trimmed) read as text; absent when the key file is
// empty or the read fails.
std::optional<std::string> read_public_key(std::string_view key_file);

}  // namespace calv
