// Speed of the payload writer and reader on a large data set (10,000 entries, 2,000 log
// lines, 50 workspaces), next to nlohmann-json parsing the same text in the same run.
// Targets: our parse at least as fast as nlohmann's parse, our serialise at least twice as fast.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "model/data_json.hpp"

namespace {

using calv::Data;

// Builds a fixed data set: every value derives from the loop index, so two runs measure the same
// bytes. Changing a field here changes the payload size and makes earlier figures incomparable.
Data make_data() {
  Data d;
  d.entries.reserve(10000);
  for (std::uint64_t i = 1; i <= 10000; ++i) {
    calv::Entry e;
    e.id = i;
    if (i % 20 != 1) e.parent = i - i % 20 + 1;
    // Cycles through the kinds by index, so kEntryKindCount has to stay one past the highest value
    // of the enum.
    e.kind = static_cast<calv::EntryKind>(i % calv::kEntryKindCount);
    e.name = "Serveur de production n° " + std::to_string(i);
    e.host = "srv" + std::to_string(i) + ".exemple.fr";
    // Runs from 22 to 5021 and then starts again, well inside 16 bits: entry 5000 is back at 22.
    e.port = static_cast<std::uint16_t>(22 + i % 5000);
    e.username = "admin";
    // The quote and the backslash force JSON escapes, as do the newline and tab in the notes;
    // plain ASCII text alone would flatter the writer and the reader.
    e.password = calv::SecretString("Mot\"de\\passe" + std::to_string(i * 7919));
    e.domain = "CORP";
    e.tags = {"prod", "linux", "équipe " + std::to_string(i % 7)};
    e.notes = "Ligne 1\nLigne 2\tavec tabulation";
    e.created = 1700000000 + static_cast<std::int64_t>(i);
    e.modified = e.created + 60;
    // Set on one entry in three, so both the present and the absent case are exercised.
    if (i % 3 == 0) e.last_opened = e.created + 3600;
    e.open_count = static_cast<std::uint32_t>(i % 100);
    e.order = static_cast<std::uint32_t>(i % 20);
    d.entries.push_back(std::move(e));
  }
  d.next_id = 10000;
  for (std::int64_t i = 0; i < 2000; ++i)
    d.log.push_back({1700000000 + i, "Ouverture de « Serveur " + std::to_string(i) + " » par l'utilisateur", i % 5 == 0});
  for (int w = 0; w < 50; ++w) {
    calv::Workspace ws;
    ws.name = "Espace " + std::to_string(w);
    calv::Layout l = calv::Layout::leaf(1);
    // Each step wraps the tree so far as the first child of a new split, alternating the direction
    // flag. Leaves 1 to 8 end up under seven nested splits, which exercises recursion rather than
    // a flat list.
    for (std::uint64_t k = 2; k <= 8; ++k) {
      ws.tabs.push_back(k);
      l = calv::Layout::split(k % 2 == 0, 0.5f, std::move(l), calv::Layout::leaf(k));
    }
    ws.layout = std::move(l);
    ws.active = 2;
    ws.created = 1700000000 + w;
    d.workspaces.push_back(std::move(ws));
  }
  for (std::uint64_t i = 1; i < 200; i += 20) d.ui.expanded.insert(i);
  d.ui.import_paths["PuTTY"] = "/home/u/putty.reg";
  d.ui.sftp_dirs[12] = "/var/log";
  return d;
}

const Data& data() {
  static const Data d = make_data();
  return d;
}

// Serialised once from data() and kept, so both parsers read exactly the same text and their rates
// can be compared.
const std::string& payload() {
  static const std::string text = [] {
    std::string s;
    calv::serialize_data(data(), s);
    return s;
  }();
  return text;
}

void BM_serialize_data(benchmark::State& state) {
  const Data& d = data();
  // Summed from the real output sizes, because the rate must count what was written.
  std::size_t bytes = 0;
  for (auto _ : state) {
    calv::SecretString out = calv::serialize_data(d);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_serialize_data)->Unit(benchmark::kMillisecond);

void BM_parse_data(benchmark::State& state) {
  const std::string& text = payload();
  for (auto _ : state) {
    // The result is destroyed inside the loop, so freeing it is timed too, as it is for the
    // nlohmann value below.
    auto d = calv::parse_data(text);
    if (!d) state.SkipWithError(d.error().c_str());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_parse_data)->Unit(benchmark::kMillisecond);

void BM_nlohmann_parse(benchmark::State& state) {
  const std::string& text = payload();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_nlohmann_parse)->Unit(benchmark::kMillisecond);

// Keeps the bytes-per-second figure of each run, for the ratios printed at the end.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The keys are the plain function names that main looks up. Options such as a fixed iteration
    // count or an argument would add a suffix to the name and the lookup would miss. A repeated
    // name keeps its last rate.
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Asking for the payload here builds the data and the text before any benchmark is timed.
  std::printf("payload: %.1f MB, %zu entries, %zu log lines, %zu workspaces\n", payload().size() / 1e6,
              data().entries.size(), data().log.size(), data().workspaces.size());
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto rate = [&](const char* n) {
    auto it = reporter.rates.find(n);
    // Gives 0 for a benchmark that did not run, for instance one filtered out on the command line.
    return it == reporter.rates.end() ? 0.0 : it->second / 1e6;
  };
  double ser = rate("BM_serialize_data"), par = rate("BM_parse_data"), ref = rate("BM_nlohmann_parse");
  // Guards the divisions. With 400 MB/s written and 200 MB/s parsed by nlohmann, the first ratio
  // prints as 2.00x.
  if (ref > 0) {
    std::printf("serialize_data %.0f MB/s = %.2fx nlohmann parse (target >= 2)\n", ser, ser / ref);
    std::printf("parse_data     %.0f MB/s = %.2fx nlohmann parse (target >= 1)\n", par, par / ref);
    std::printf("nlohmann parse %.0f MB/s\n", ref);
  }
  benchmark::Shutdown();
  return 0;
}
