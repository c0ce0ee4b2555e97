// Round trips of MCP requests through the pipes of `calvanesse --mcp`, next to `cat` echoing
// the same bytes through the same kind of pipes in the same run (the cost of the pipes and
// of two process wake-ups alone).
//
//   cat_echo     reference: one request line written to cat, the same line read back.
//   ping         {"method":"ping"} answered by the MCP server.
//   tools_list   {"method":"tools/list"} answered with the 23 tools (about 7 KB).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "base/spawn.hpp"

using namespace calv;

namespace {

// A child process with its standard input and output on pipes; one line in, one line out.
struct LineChild {
  Child child;
  std::string buf;
  explicit LineChild(std::vector<std::string> argv) {
    SpawnOptions o;
    o.argv = std::move(argv);
    o.in = Stdio::pipe();
    o.out = Stdio::pipe();
    o.err = Stdio::null();
    o.env = {{"XDG_CONFIG_HOME", "/nonexistent"}, {"DISPLAY", std::nullopt}};
    auto c = spawn(o);
    if (c) child = std::move(*c);
  }
  ~LineChild() {
    child.stdin_pipe().reset();  // end of input ends both programs
    (void)child.wait();
  }
  bool round_trip(const std::string& line) {
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t n = ::write(child.stdin_pipe().get(), rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    for (;;) {
      if (auto nl = buf.find('\n'); nl != std::string::npos) {
        buf.erase(0, nl + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = ::read(child.stdout_pipe().get(), chunk, sizeof chunk);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

void run(benchmark::State& state, std::vector<std::string> argv, const std::string& line) {
  LineChild c(std::move(argv));
  for (auto _ : state) {
    if (!c.round_trip(line)) {
      state.SkipWithError("the child did not answer");
      return;
    }
  }
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n";
const std::string kList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n";

void BM_CatEcho(benchmark::State& state) { run(state, {"cat"}, kPing); }
void BM_Ping(benchmark::State& state) { run(state, {CALV_BUILD_DIR "/calvanesse", "--mcp"}, kPing); }
void BM_ToolsList(benchmark::State& state) { run(state, {CALV_BUILD_DIR "/calvanesse", "--mcp"}, kList); }

BENCHMARK(BM_CatEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ping)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolsList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
