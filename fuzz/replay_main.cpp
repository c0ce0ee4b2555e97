// Replays a fuzz corpus without libFuzzer: every file named on the command line, or every
// regular file inside a named folder, is fed once to LLVMFuzzerTestOneInput.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each input is read whole into memory and run in this same process, so a target that aborts ends
// the replay there. A file that cannot be opened is reported and counted while the others still
// run, and makes the exit code 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int run_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", p.c_str());
    return 1;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return 0;
}

int main(int argc, char** argv) {
  int failures = 0;
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      std::vector<std::filesystem::path> files;
      for (auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
      // The directory iterator promises no order; sorting keeps replays of one folder comparable.
      std::sort(files.begin(), files.end());
      for (auto& f : files) failures += run_file(f), ++count;
    } else {
      failures += run_file(p);
      ++count;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  // An empty folder or a missing argument fails, so a replay that tested nothing does not pass for
  // a success.
  if (count == 0) {
    std::fprintf(stderr, "no input replayed\n");
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
