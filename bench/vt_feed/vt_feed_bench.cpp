// Throughput of VtScreen::feed on three kinds of output, at 80 x 24 and 200 x 50 with a full
// scrollback, next to libvterm fed the same bytes in 16 KiB chunks (as the session poll does).
// libvterm keeps its scrolled-off rows in a 5,000-row ring, as we do.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "session/vt/vt_screen.hpp"
#include "streams.hpp"

namespace {

// Times two terminal emulators over identical bytes and prints how their speeds compare. Both
// benchmarks take a stream index, columns and rows from `sizes`, fill their scrollback untimed,
// then replay the stream through `feed_chunks` in the timed loop. They meet only in the label,
// whose first word names the side and whose rest names the case. `RatioReporter` splits that label
// to pair the rates, so both label formats must stay alike.
constexpr std::size_t kChunk = 16 * 1024;
constexpr std::size_t kScrollback = 5000;

const std::string& stream(int which) {
  // All three streams are built on the first call, which both benchmarks make before their timed
  // loop.
  static const std::string streams[] = {
      calv::bench::ascii_lines(64u << 20),
      calv::bench::sgr_dense(16u << 20),
      calv::bench::french_boxes(16u << 20),
  };
  return streams[which];
}

const char* stream_name(int which) {
  static const char* names[] = {"ascii", "sgr", "french"};
  return names[which];
}

// Scrollback lines to fill before timing, so eviction is part of every measured scroll.
std::string fill_lines() {
  std::string s;
  // The 100 extra lines cover those still on screen: at 50 rows, 5100 - 49 = 5051 lines have
  // scrolled off, more than the 5000 kept.
  for (std::size_t i = 0; i < kScrollback + 100; ++i) s += "line de remplissage\r\n";
  return s;
}

void feed_chunks(const std::string& bytes, auto&& feed) {
  // Cuts fall at fixed byte offsets, so an escape sequence or UTF-8 character may straddle two
  // calls. The last chunk may be shorter.
  for (std::size_t at = 0; at < bytes.size(); at += kChunk)
    feed(std::string_view(bytes).substr(at, std::min(kChunk, bytes.size() - at)));
}

void BM_Ours(benchmark::State& state) {
  const std::string& bytes = stream(static_cast<int>(state.range(0)));
  calv::VtScreen screen(static_cast<unsigned>(state.range(1)), static_cast<unsigned>(state.range(2)));
  screen.feed(fill_lines());
  for (auto _ : state) {
    feed_chunks(bytes, [&](std::string_view c) { screen.feed(c); });
    benchmark::DoNotOptimize(screen.grid.data());
  }
  // The reporter depends on this call: it yields the `bytes_per_second` counter.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(fmt::format("ours {} {}x{}", stream_name(static_cast<int>(state.range(0))), state.range(1), state.range(2)));
}

struct VtermScrollback {
  std::vector<std::vector<VTermScreenCell>> rows = std::vector<std::vector<VTermScreenCell>>(kScrollback);
  std::size_t next = 0;
};

void BM_Libvterm(benchmark::State& state) {
  const std::string& bytes = stream(static_cast<int>(state.range(0)));
  const int cols = static_cast<int>(state.range(1));
  const int rows = static_cast<int>(state.range(2));
  // libvterm takes rows first, while the benchmark arguments hold columns first.
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  VtermScrollback sb;
  VTermScreenCallbacks cb{};
  // The lambda captures nothing so that it converts to a C function pointer; the ring arrives
  // through `user`.
  cb.sb_pushline = [](int n, const VTermScreenCell* cells, void* user) {
    auto* s = static_cast<VtermScrollback*>(user);
    auto& row = s->rows[s->next];
    // Once a slot has been filled, `assign` reuses its storage, the width being constant during a
    // run.
    row.assign(cells, cells + n);
    s->next = (s->next + 1) % kScrollback;
    return 1;
  };
  // libvterm keeps both pointers, so `cb` and `sb` must outlive its last use.
  vterm_screen_set_callbacks(screen, &cb, &sb);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const std::string fill = fill_lines();
  vterm_input_write(vt, fill.data(), fill.size());
  for (auto _ : state) {
    feed_chunks(bytes, [&](std::string_view c) { vterm_input_write(vt, c.data(), c.size()); });
    vterm_screen_flush_damage(screen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetLabel(fmt::format("libvterm {} {}x{}", stream_name(static_cast<int>(state.range(0))), cols, rows));
  vterm_free(vt);
}

void sizes(benchmark::internal::Benchmark* b) {
  // The bound must match the arrays in `stream` and `stream_name`, which are indexed unchecked.
  for (int s = 0; s < 3; ++s) {
    b->Args({s, 80, 24});
    b->Args({s, 200, 50});
  }
  b->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_Ours)->Apply(sizes);
BENCHMARK(BM_Libvterm)->Apply(sizes);

// Prints the usual table, then one line per stream and size: both rates and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const std::string label = r.report_label;
      // "ours ascii 80x24" splits at its first space into side "ours" and key "ascii 80x24".
      const std::size_t space = label.find(' ');
      rates_[label.substr(space + 1)][label.substr(0, space)] = it->second.value / 1e6;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-16s %14s %14s %8s\n", "stream", "ours MB/s", "libvterm MB/s", "ratio");
    for (const auto& [key, by] : rates_) {
      // A side that did not run, as under a filter, counts as 0, and a missing reference gives
      // ratio 0.
      const double ours = by.count("ours") ? by.at("ours") : 0;
      const double ref = by.count("libvterm") ? by.at("libvterm") : 0;
      std::printf("%-16s %14.1f %14.1f %7.2fx\n", key.c_str(), ours, ref, ref > 0 ? ours / ref : 0);
    }
    std::printf("targets: ratio >= 1 on every stream, >= 2 on ascii\n");
  }

 private:
  // Keys sort as text, so "ascii 200x50" prints before "ascii 80x24".
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
