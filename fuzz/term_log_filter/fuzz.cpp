// Feeds random terminal output to the text log's filter in random chunks and checks what it
// writes: no ESC and no control byte but tab and line feed, never more than the input plus
// one line feed per carriage return, and the same text whatever the chunks when the input
// holds no backspace (which acts only within its own chunk).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "session/record/term_log.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

// Input layout: one byte seeding the chunk lengths, then the output bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unsigned seed = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  calv::TermLogFilter whole_filter;
  const std::string whole = whole_filter.filter(text);
  calv::TermLogFilter chunked_filter;
  std::string chunked;
  for (std::size_t pos = 0; pos < text.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t len = std::min<std::size_t>(1 + (seed >> 16) % 17, text.size() - pos);
    chunked += chunked_filter.filter(text.substr(pos, len));
    pos += len;
  }
  std::size_t crs = 0;
  for (char c : text) crs += c == '\r';
  for (const std::string* out : {&whole, static_cast<const std::string*>(&chunked)}) {
    check(out->size() <= text.size() + crs, "no more than the input");
    for (char c : *out) {
      const auto u = static_cast<unsigned char>(c);
      check(u >= 0x20 || u == '\t' || u == '\n', "only tab and line feed among controls");
      check(u != 0x7F, "no DEL");
      check(u != '\r', "no carriage return");
    }
  }
  if (text.find('\b') == std::string_view::npos) check(whole == chunked, "chunking changes nothing");
  check(whole_filter.escape() == chunked_filter.escape(), "same escape state at the end");
  return 0;
}
