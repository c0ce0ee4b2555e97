// Megapixels per second decoding full-screen updates (1920 x 1080, Raw and Hextile) that a
// feeder thread writes into a socket pair, as a server would. Ours reads them through the
// worker's buffered reader into its frame; libvncclient, after a real handshake over its own
// socket pair, decodes the same bytes with HandleRFBServerMessage into a frame of the same
// pixel format; memcpy copies the update's pixel bytes once.
#include <benchmark/benchmark.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/vnc/rfb_frame.hpp"
#include "session/vnc/rfb_stream.hpp"
#include "session/vnc/rfb_update.hpp"
#include "session/vnc/rfb_script.hpp"  // tests/: the server-side encoders

namespace {

using calv::test::Bytes;
using calv::test::Picture;

constexpr unsigned kWidth = 1920, kHeight = 1080;
constexpr double kMegapixels = kWidth * kHeight / 1e6;

// A desktop-like screen: a flat background, windows with title bars, lines of two-colour
// "text", a photo-like noisy area and a gradient.
const Picture& screen() {
  static const Picture pic = [] {
    Picture p(kWidth, kHeight, 0x3A6EA5);
    std::uint32_t seed = 1;
    auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
    struct Win {
      unsigned x, y, w, h;
    };
    for (Win w : {Win{60, 40, 900, 700}, Win{700, 300, 1100, 650}, Win{1300, 60, 560, 400}}) {
      for (unsigned y = w.y; y < w.y + w.h; ++y)
        for (unsigned x = w.x; x < w.x + w.w; ++x) p.at(x, y) = y < w.y + 28 ? 0x2B2B2B : 0xFAFAFA;
      for (unsigned line = w.y + 40; line + 12 < w.y + w.h; line += 18)
        for (unsigned x = w.x + 10; x < w.x + w.w - 10; ++x)
          for (unsigned y = line; y < line + 12; ++y)
            if ((rnd() >> 28) < 5) p.at(x, y) = 0x202020;
    }
    for (unsigned y = 780; y < 1060; ++y)
      for (unsigned x = 80; x < 560; ++x) p.at(x, y) = rnd() >> 8;
    for (unsigned y = 1060; y < kHeight; ++y)
      for (unsigned x = 0; x < kWidth; ++x) p.at(x, y) = (x * 255 / kWidth) * 0x010101;
    return p;
  }();
  return pic;
}

// One FramebufferUpdate of the whole screen in the encoding.
const std::string& update(int encoding) {
  static std::map<int, std::string> cache;
  auto& s = cache[encoding];
  if (s.empty()) {
    Bytes b;
    b.update(1).rect(0, 0, kWidth, kHeight, encoding);
    b.raw(encoding == 0 ? calv::test::raw_pixels(screen(), 0, 0, kWidth, kHeight)
                        : calv::test::hextile_pixels(screen(), 0, 0, kWidth, kHeight));
    s = b.s;
  }
  return s;
}

// A socket pair whose server end writes `prefix` once, then `repeat` again and again until the
// client end closes; whatever the client writes is read and dropped.
class Feed {
 public:
  Feed(std::string prefix, const std::string& repeat) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    client_ = fds[0];
    server_ = fds[1];
    writer_ = std::thread([this, prefix = std::move(prefix), &repeat] {
      if (!send_all(prefix)) return;
      while (send_all(repeat)) {
      }
    });
    drainer_ = std::thread([this] {
      char sink[4096];
      while (::recv(server_, sink, sizeof sink, 0) > 0) {
      }
    });
  }
  ~Feed() {
    ::shutdown(client_, SHUT_RDWR);
    ::shutdown(server_, SHUT_RDWR);
    writer_.join();
    drainer_.join();
    ::close(client_);
    ::close(server_);
  }
  int client() const { return client_; }

 private:
  bool send_all(const std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
      ssize_t n = ::send(server_, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  int client_ = -1, server_ = -1;
  std::thread writer_, drainer_;
};

void rate(benchmark::State& state, const char* who) {
  state.counters["MP/s"] = benchmark::Counter(kMegapixels * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
  state.SetLabel(std::string(who) + (state.range(0) == 0 ? " raw" : " hextile"));
}

// Ours: decoding into the worker's frame; with `publish`, the worker's whole step, decoding
// then publication of the changed area into the shared buffer under its lock (a second copy of
// every pixel).
void ours(benchmark::State& state, bool publish) {
  const int encoding = static_cast<int>(state.range(0));
  Feed feed("", update(encoding));
  calv::RfbSocketSource source(feed.client());
  calv::RfbReader in(source);
  calv::WorkerFrame frame;
  frame.reset(kWidth, kHeight);
  calv::VncShared shared;
  calv::vnc_publish(frame, shared, true);
  for (auto _ : state) {
    auto type = in.read_u8();
    auto pad = in.read_u8();
    auto r = calv::read_framebuffer_update(in, frame);
    if (!type || !pad || !r) {
      state.SkipWithError("decoding failed");
      break;
    }
    if (publish) {
      calv::vnc_publish(frame, shared, *r);
    } else {
      frame.dirty = false;
    }
    benchmark::DoNotOptimize(frame.pixels.data());
    benchmark::DoNotOptimize(shared.pixels.data());
  }
  rate(state, publish ? "ours+publish" : "ours");
}

void BM_Ours(benchmark::State& state) { ours(state, false); }
void BM_OursPublished(benchmark::State& state) { ours(state, true); }

void quiet_log(const char*, ...) {}

void BM_Libvncclient(benchmark::State& state) {
  const int encoding = static_cast<int>(state.range(0));
  rfbClientLog = quiet_log;
  rfbClientErr = quiet_log;
  // A 3.8 server without security, announcing our pixel format: 32 bits, red shift 16.
  Bytes hello;
  hello.raw("RFB 003.008\n").bytes({1, 1}).u32(0).server_init(kWidth, kHeight, "bench");
  Feed feed(hello.s, update(encoding));
  rfbClient* client = rfbGetClient(8, 3, 4);
  client->format.redShift = 16;
  client->format.greenShift = 8;
  client->format.blueShift = 0;
  client->appData.useRemoteCursor = FALSE;
  client->appData.encodingsString = "copyrect hextile raw";
  client->canHandleNewFBSize = TRUE;
  client->listenSpecified = TRUE;  // connected already: the socket pair
  client->sock = feed.client();
  int argc = 1;
  char name[] = "bench";
  char* argv[] = {name, nullptr};
  if (!rfbInitClient(client, &argc, argv)) {
    state.SkipWithError("libvncclient handshake failed");
    return;
  }
  for (auto _ : state) {
    if (!HandleRFBServerMessage(client)) {
      state.SkipWithError("libvncclient decoding failed");
      break;
    }
    benchmark::DoNotOptimize(client->frameBuffer);
  }
  rate(state, "libvncclient");
  client->sock = RFB_INVALID_SOCKET;  // the feed closes it
  std::free(client->frameBuffer);
  client->frameBuffer = nullptr;
  rfbClientCleanup(client);
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& bytes = update(static_cast<int>(state.range(0)));
  const std::size_t n = std::size_t{kWidth} * kHeight * 4;
  std::vector<std::uint8_t> src(n, 1), dst(n);
  std::memcpy(src.data(), bytes.data(), std::min(n, bytes.size()));
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  rate(state, "memcpy");
}

void encodings(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime(); }

BENCHMARK(BM_Ours)->Apply(encodings);
BENCHMARK(BM_OursPublished)->Apply(encodings);
BENCHMARK(BM_Libvncclient)->Apply(encodings);
BENCHMARK(BM_Memcpy)->Apply(encodings);

// The usual table, then one line per encoding with every rate and ours against libvncclient.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // With repetitions, the mean stands for the run.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      auto it = r.counters.find("MP/s");
      if (it == r.counters.end()) continue;
      const std::string label = r.report_label;
      const std::size_t space = label.rfind(' ');
      rates_[label.substr(space + 1)][label.substr(0, space)] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-8s %10s %14s %14s %10s %8s\n", "update", "ours", "ours+publish", "libvncclient", "memcpy",
                "ratio");
    for (auto& [enc, by] : rates_) {
      auto get = [&](const char* k) { return by.count(k) ? by.at(k) : 0.0; };
      const double ours = get("ours"), ref = get("libvncclient");
      std::printf("%-8s %10.0f %14.0f %14.0f %10.0f %7.2fx\n", enc.c_str(), ours, get("ours+publish"), ref,
                  get("memcpy"), ref > 0 ? ours / ref : 0);
    }
    std::printf("megapixels per second, 1920 x 1080 full updates; target: ours / libvncclient >= 1\n");
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
