// Writing session recordings, and what recording costs a terminal session.
//
// - RecorderPlain / RecorderSealed: 64 MiB of terminal output in 4 KiB events through the
//   recorder into a file, plain and sealed (XChaCha20-Poly1305 per record). Reference:
//   libsodium's XChaCha20-Poly1305 alone over the same buffers, in memory (RawXChaCha20).
// - CatIntoScreen / CatIntoScreenRecorded: 40 MB of text through `cat` on a pseudo-terminal
//   session, polled as fast as it can take it, without and with a sealed recording and a
//   text log attached. The target: recording costs at most 10 % of the session's MB/s
//   (compare the two bytes_per_second figures of one run).
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "session/record/record_sinks.hpp"
#include "session/record/recording.hpp"
#include "session/term/term_session.hpp"
#include "support/wakeup.hpp"

namespace {

using namespace calv;
namespace fs = std::filesystem;

constexpr std::size_t kEvent = 4096;
// A whole multiple of kEvent: 64 MiB / 4096 gives 16,384 events, so the loops that step by kEvent
// process exactly the byte count they report.
constexpr std::size_t kTotal = 64u << 20;
constexpr std::size_t kCat = 40u * 1000 * 1000;

// Created on the first call and named after the process id, so two runs at once do not share
// files. main removes it at the end.
const fs::path& bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("calv_bench_rec_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Exactly kEvent bytes of coloured listing lines. The final resize cuts the last line wherever the
// limit falls, possibly inside an escape sequence.
std::string output_chunk() {
  std::string s;
  for (int i = 0; s.size() < kEvent; ++i)
    s += "drwxr-xr-x 2 root root 4096 \x1b[01;34mdossier_" + std::to_string(i) + "\x1b[0m\r\n";
  s.resize(kEvent);
  return s;
}

const SecretKey& bench_key() {
  static const SecretKey key(std::array<std::uint8_t, 32>{7, 7, 7});
  return key;
}

// A null key records plain, any other seals. Creating and closing the recorder are timed along
// with the events.
void write_recording(benchmark::State& state, const SecretKey* key) {
  const std::string chunk = output_chunk();
  int run = 0;
  for (auto _ : state) {
    // Each iteration records into its own directory, p0, p1 and so on. The count restarts at 0
    // whenever the library calls the function again, which works because every finished iteration
    // deletes its directory.
    const fs::path dir = bench_dir() / (std::string(key ? "s" : "p") + std::to_string(run++));
    auto rec = Recorder::create(dir, "term", "bench", "h", key);
    if (!rec) {
      state.SkipWithError(rec.error().c_str());
      return;
    }
    for (std::size_t done = 0; done < kTotal; done += kEvent) rec->write_event('o', chunk);
    rec->close();
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

void BM_RecorderPlain(benchmark::State& state) { write_recording(state, nullptr); }
BENCHMARK(BM_RecorderPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecorderSealed(benchmark::State& state) { write_recording(state, &bench_key()); }
BENCHMARK(BM_RecorderSealed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawXChaCha20(benchmark::State& state) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium");
    return;
  }
  const std::string chunk = output_chunk();
  // Sealing appends a 16-byte tag: 4096 bytes become 4112, which the 64 spare bytes hold.
  std::string out(chunk.size() + 64, '\0');
  unsigned char nonce[24];
  for (auto _ : state) {
    for (std::size_t done = 0; done < kTotal; done += kEvent) {
      // A nonce must not repeat under one key, so each buffer draws a new one, and the reference
      // includes that cost.
      randombytes_buf(nonce, sizeof nonce);
      unsigned long long n = 0;
      crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), &n,
                                                 reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(),
                                                 nullptr, 0, nullptr, nonce, bench_key().data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_RawXChaCha20)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& text_file() {
  static const std::string path = [] {
    std::string p = (bench_dir() / "cat.txt").string();
    std::ofstream f(p, std::ios::binary);
    std::string chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i)
      chunk += "    int value_" + std::to_string(i) + " = compute(alpha, beta); // \x1b[32mcomment\x1b[0m " +
               std::string(static_cast<std::size_t>(i % 40), 'x') + "\n";
    // Whole chunks are written until kCat is reached. A chunk is just over 1 MiB, so 39 copies
    // make about 40.9 MB rather than 40.
    for (std::size_t written = 0; written < kCat; written += chunk.size()) f << chunk;
    return p;
  }();
  return path;
}

using calv::bench::Wakeup;

void cat_into_screen(benchmark::State& state, bool recorded) {
  // This call also generates the text on first use, before timing starts. The measured size, not
  // kCat, feeds the throughput figure.
  const std::size_t size = fs::file_size(text_file());
  int run = 0;
  for (auto _ : state) {
    auto waker = std::make_shared<Waker>();
    Wakeup wakeup;
    wakeup.install(*waker);
    auto s = start_pty_terminal("exec cat " + text_file(), {120, 40}, {}, std::nullopt, 1, waker);
    if (!s) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    const fs::path dir = bench_dir() / ("cat" + std::to_string(run++));
    if (recorded) {
      auto log = open_text_log_sink(dir, "bench", "h");
      auto rec = create_recorder_sink(dir, "term", "bench", "h", &bench_key());
      if (!log || !rec) {
        state.SkipWithError("sinks");
        return;
      }
      (*s)->add_sink(std::move(*log));
      (*s)->add_sink(std::move(*rec));
    }
    TermSession& t = **s;
    // One turn stands for a frame of the interface: acknowledge the wake-up, start the frame,
    // poll, then wait. Without a deadline the wait is limited to 16 ms.
    while (!t.status().ended()) {
      waker->acknowledge();
      waker->begin_frame(waker->clock().now_mono());
      t.poll();
      // Checked again after the poll, so that a session which has just ended does not add a last
      // wait to the measured time.
      if (t.status().ended()) break;
      if (auto d = waker->deadline()) {
        wakeup.wait_until(*d);
      } else {
        wakeup.wait_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(16));
      }
    }
    // The session is destroyed while the clock still runs and before its recording directory is
    // deleted. The reference t is invalid from here on.
    s->reset();
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_CatIntoScreen(benchmark::State& state) { cat_into_screen(state, false); }
BENCHMARK(BM_CatIntoScreen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CatIntoScreenRecorded(benchmark::State& state) { cat_into_screen(state, true); }
// The same fixed three iterations as the run without recording, in wall-clock time, since cat
// works in another process whose processor time would not be counted here.
BENCHMARK(BM_CatIntoScreenRecorded)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

// Written out instead of BENCHMARK_MAIN so that the temporary directory can be removed once every
// benchmark has finished.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench_dir());
  return 0;
}
