// Importing large files of other tools: a 10,000-session mRemoteNG file in 100 folders and a
// 10,000-host OpenSSH configuration, each next to reading the same bytes from the disk in the
// same run. The dialog runs the parse on a thread of its own and applies the records in one
// frame, so "apply" is the part the window waits for.
// Target: under 1 s for each whole import (parse and apply).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/clock.hpp"
#include "ext_import/apply_import.hpp"
#include "ext_import/parsers.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

// One directory per process, made on first use and shared by both generated files.
const fs::path& bench_dir() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "calv-import-bench-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the writable buffer of the string, and the
    // path is built from that string afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

// The stream closes on return, so the text has been handed to the system before a caller gets the
// path. Binary mode keeps the bytes as built.
void write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Writes the file on the first call and returns the cached path afterwards.
const std::string& mremoteng_file() {
  static const std::string path = [] {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mrng:Connections xmlns:mrng=\"http://mremoteng.org\" "
                      "Name=\"Connections\" FullFileEncryption=\"false\" ConfVersion=\"2.8\">\n";
    for (int f = 0; f < 100; ++f) {
      xml += "  <Node Name=\"Dossier &amp; équipe " + std::to_string(f) + "\" Type=\"Container\" Id=\"folder-" +
             std::to_string(f) + "\">\n";
      for (int i = 0; i < 100; ++i) {
        // Numbers the sessions across folders: folder 3, session 7 is 307. Names, hosts and ids
        // are therefore unique over the 10,000.
        int n = f * 100 + i;
        // Adding n to a twelve-digit base keeps the last group of the id at twelve digits, the
        // length a UUID needs. Protocol and port test the same n % 3 and must change together: 0
        // gives SSH2 on 22, the rest RDP on 3389.
        xml += "    <Node Name=\"Serveur " + std::to_string(n) + "\" Type=\"Connection\" Descr=\"Poste n°" +
               std::to_string(n) + "\" Id=\"6f1d2c3b-0a01-4d5e-9f10-" + std::to_string(100000000000 + n) +
               "\" Username=\"CORP\\exploitation\" Domain=\"\" Password=\"\" Hostname=\"srv" + std::to_string(n) +
               ".exemple.test\" Protocol=\"" + (n % 3 ? "RDP" : "SSH2") + "\" Port=\"" +
               (n % 3 ? "3389" : "22") + "\" RDGatewayUsageMethod=\"Never\" RDGatewayHostname=\"\" />\n";
      }
      xml += "  </Node>\n";
    }
    xml += "</mrng:Connections>\n";
    fs::path p = bench_dir() / "confCons.xml";
    write(p, xml);
    return p.string();
  }();
  return path;
}

const std::string& ssh_config_file() {
  static const std::string path = [] {
    std::string text = "Include config.d/*.conf\n\n";
    for (int i = 0; i < 10000; ++i) {
      // Each block names two hosts, the short name and the full one, which is why the import below
      // expects 20,000 entries from 10,000 blocks. The address spreads the index over two bytes:
      // 1000 gives 10.3.232.1.
      text += "Host web" + std::to_string(i) + " web" + std::to_string(i) + ".exemple.test\n    HostName 10." +
              std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ".1\n    User deploy\n    Port " +
              std::to_string(2200 + i % 100) + "\n    IdentityFile ~/.ssh/id_ed25519\n    ProxyJump bastion\n\n";
    }
    fs::path p = bench_dir() / "config";
    write(p, text);
    return p.string();
  }();
  return path;
}

void BM_ReadBytes_MRemoteNG(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_import_file(mremoteng_file()));
}
BENCHMARK(BM_ReadBytes_MRemoteNG)->Unit(benchmark::kMillisecond);

// Parsing without applying: set against the whole import, it shows roughly what the apply step
// adds.
void BM_Parse_MRemoteNG(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_mremoteng(mremoteng_file()));
}
BENCHMARK(BM_Parse_MRemoteNG)->Unit(benchmark::kMillisecond);

void BM_Import_MRemoteNG(benchmark::State& state) {
  FakeClock clock;
  for (auto _ : state) {
    // A fresh data set in each iteration, so every session is new. Kept outside the loop, it would
    // turn later iterations into updates and fail the check.
    Data d;
    auto r = import_sessions_from(d, ImportSource::MRemoteNG, mremoteng_file(), false, clock);
    // Tests the result before reading its count. The 10,000 are the sessions; the 100 folders are
    // not in this figure.
    if (!r || r->created != 10000) state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_Import_MRemoteNG)->Unit(benchmark::kMillisecond);

void BM_Reimport_MRemoteNG(benchmark::State& state) {
  FakeClock clock;
  // Lives across the iterations and is filled once before timing, so each timed import meets
  // sessions it already holds.
  Data d;
  (void)import_sessions_from(d, ImportSource::MRemoteNG, mremoteng_file(), false, clock);
  for (auto _ : state) {
    auto r = import_sessions_from(d, ImportSource::MRemoteNG, mremoteng_file(), false, clock);
    // Also catches a failed first import: the sessions would then be created here, not updated,
    // and the count would differ.
    if (!r || r->updated != 10000) state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_Reimport_MRemoteNG)->Unit(benchmark::kMillisecond);

void BM_ReadBytes_SshConfig(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_import_file(ssh_config_file()));
}
BENCHMARK(BM_ReadBytes_SshConfig)->Unit(benchmark::kMillisecond);

void BM_Parse_SshConfig(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_ssh_config(ssh_config_file()));
}
BENCHMARK(BM_Parse_SshConfig)->Unit(benchmark::kMillisecond);

void BM_Import_SshConfig(benchmark::State& state) {
  FakeClock clock;
  for (auto _ : state) {
    Data d;
    auto r = import_sessions_from(d, ImportSource::OpenSsh, ssh_config_file(), false, clock);
    // Two entries for each of the 10,000 Host blocks; this number has to follow any change to the
    // generator.
    if (!r || r->created != 20000) state.SkipWithError("import failed");
  }
}
BENCHMARK(BM_Import_SshConfig)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace calv

// Stays outside the namespaces because it defines main, which must be global.
BENCHMARK_MAIN();
