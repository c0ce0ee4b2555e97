// Key derivation and saving of the data file.
//
// References measured in the same run: libsodium's own Argon2id (crypto_pwhash, same
// parameters) next to ours (libargon2), and one write + fsync of a small file on the disk the
// saves go to. Target: an encrypted save of 10,000 entries, key already derived, under 80 ms
// plus one fsync. A damaged encrypted file is refused in far less than 10 ms, next to the
// key derivation (BM_DeriveKey_libargon2) it must not cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/store.hpp"

namespace fs = std::filesystem;
using namespace calv;

namespace {

fs::path bench_dir() {
  static fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "calv-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

Data make_data(int entries) {
  Data d;
  d.entries.reserve(static_cast<std::size_t>(entries));
  for (int i = 1; i <= entries; ++i) {
    Entry e;
    e.id = static_cast<std::uint64_t>(i);
    e.parent = i > 10 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(i % 10 + 1))
                      : std::nullopt;
    e.kind = i <= 10 ? EntryKind::Folder : EntryKind::Ssh;
    e.name = "serveur-" + std::to_string(i);
    e.host = "srv" + std::to_string(i) + ".exemple.fr";
    e.port = 22;
    e.username = "admin";
    e.password = SecretString("mot-de-passe-" + std::to_string(i * 7919));
    e.notes = "Baie " + std::to_string(i % 40) + ", salle B";
    e.tags = {"prod", "linux"};
    e.created = 1'700'000'000 + i;
    e.modified = e.created;
    d.entries.push_back(std::move(e));
  }
  d.next_id = static_cast<std::uint64_t>(entries);
  return d;
}

void BM_DeriveKey_libargon2(benchmark::State& state) {
  const std::string salt(16, 's');
  for (auto _ : state) {
    auto key = derive_key("correct horse battery staple", as_bytes(salt), Kdf{});
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveKey_libargon2)->Unit(benchmark::kMillisecond);

void BM_DeriveKey_libsodium_reference(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("sodium_init");
  const std::string salt(16, 's');
  const std::string pw = "correct horse battery staple";
  unsigned char out[32];
  for (auto _ : state) {
    int rc = crypto_pwhash(out, sizeof out, pw.data(), pw.size(),
                           reinterpret_cast<const unsigned char*>(salt.data()), 2,
                           19456ull * 1024, crypto_pwhash_ALG_ARGON2ID13);
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_DeriveKey_libsodium_reference)->Unit(benchmark::kMillisecond);

void BM_Fsync_reference(benchmark::State& state) {
  const fs::path p = bench_dir() / "fsync.bin";
  const std::string block(4096, 'x');
  for (auto _ : state) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, block.data(), block.size()) < 0) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
  }
}
BENCHMARK(BM_Fsync_reference)->Unit(benchmark::kMillisecond);

// The disk part of a save on its own: write a file of the given size and fsync it.
void BM_WriteFsync_reference(benchmark::State& state) {
  const fs::path p = bench_dir() / "write-fsync.bin";
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
  }
}
// The sizes of the 1,000- and 10,000-entry encrypted files below.
BENCHMARK(BM_WriteFsync_reference)->Arg(820'000)->Arg(8'250'000)->Unit(benchmark::kMillisecond);

// Arguments: entries, encrypted (0/1).
void BM_StoreSave(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const bool encrypted = state.range(1) != 0;
  const fs::path p = bench_dir() / ("donnees-" + std::to_string(entries) +
                                    (encrypted ? "-enc" : "-plain") + ".json");
  auto opened = Store::open(p);
  Store& store = opened.store;
  if (encrypted && !store.set_master_password("correct horse battery staple"))
    state.SkipWithError("set_master_password");
  const Data data = make_data(entries);
  if (!store.save(data)) state.SkipWithError("first save");  // takes the run's copy
  for (auto _ : state) {
    auto r = store.save(data);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetLabel(std::to_string(fs::file_size(p) / 1024) + " KiB on disk");
}
BENCHMARK(BM_StoreSave)
    ->ArgNames({"entries", "encrypted"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// Unlocking an encrypted file whose envelope is damaged, under the default parameters:
// refused from the envelope alone, without the derivation BM_DeriveKey_libargon2 measures.
void BM_UnlockDamagedEnvelope(benchmark::State& state) {
  FileV1 f;
  f.format = 2;
  f.encrypted = true;
  f.salt = base64_encode(std::string(16, 's'));
  f.nonce = base64_encode(std::string(24, 'n'));
  f.payload = SecretString(base64_encode(std::string(4096, 'c')));
  f.kdf = Kdf{};
  const char* label = "";
  switch (state.range(0)) {
    case 0: f.nonce.reset(), label = "nonce missing"; break;
    case 1: f.nonce = base64_encode(std::string(23, 'n')), label = "nonce of 23 bytes"; break;
    case 2: f.payload = SecretString("QUJD="), label = "payload not Base64"; break;
    case 3: f.payload = SecretString(base64_encode("court")), label = "payload under the tag"; break;
    default: f.salt = base64_encode("court"), label = "salt too short"; break;
  }
  const fs::path p = bench_dir() / ("abime-" + std::to_string(state.range(0)) + ".json");
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << serialize_envelope(f).view();
  }
  auto opened = Store::open(p);
  for (auto _ : state) {
    auto r = opened.store.unlock("correct horse battery staple");
    if (r) state.SkipWithError("a damaged envelope was accepted");
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(label);
}
BENCHMARK(BM_UnlockDamagedEnvelope)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
