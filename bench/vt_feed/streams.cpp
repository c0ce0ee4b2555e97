/*
 * Builds synthetic terminal output of a requested byte size: plain text lines, text broken up by
 * colour escapes, and accented French inside box-drawing frames. Each function starts its own
 * generator from the same seed, so equal sizes give equal bytes whatever the order of calls. Each
 * appends whole pieces until the size is reached, then cuts the surplus, so a stream can stop in
 * the middle of a line or an escape sequence.
 */
#include "streams.hpp"

#include <cstdint>
#include <string_view>

namespace calv::bench {

namespace {

// A small fixed generator: the streams are the same on every run and machine.
struct Rng {
  // Must not be zero: shifts and XORs would then yield zero forever.
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 16);
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

}  // namespace

std::string ascii_lines(std::size_t size) {
  static constexpr std::string_view words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                               "build", "passed", "in", "12.3s", "[info]", "compiling", "src/main.c"};
  Rng rng;
  std::string out;
  out.reserve(size + 128);
  while (out.size() < size) {
    const std::size_t len = 10 + rng.below(91);
    std::size_t start = out.size();
    while (out.size() - start < len) {
      out += words[rng.below(std::size(words))];
      out += ' ';
    }
    // Words overshoot the drawn length of 10 to 100 and are cut back to it: for 10, "passed build
    // " becomes "passed bui".
    out.resize(start + len);
    out += "\r\n";
  }
  out.resize(size);
  return out;
}

std::string sgr_dense(std::size_t size) {
  static constexpr std::string_view text = "int main(void) { return value + 42; } // commentaire";
  Rng rng;
  std::string out;
  out.reserve(size + 128);
  std::size_t col = 0;
  while (out.size() < size) {
    switch (rng.below(5)) {
      case 0: out += "\x1b[38;5;" + std::to_string(rng.below(256)) + "m"; break;
      case 1: out += "\x1b[1;3" + std::to_string(rng.below(8)) + "m"; break;
      case 2: out += "\x1b[38;2;" + std::to_string(rng.below(256)) + ";" + std::to_string(rng.below(256)) + ";" +
                     std::to_string(rng.below(256)) + "m"; break;
      case 3: out += "\x1b[0;7;4" + std::to_string(rng.below(8)) + "m"; break;
      default: out += "\x1b[m"; break;
    }
    const std::size_t n = 1 + rng.below(3);
    for (std::size_t i = 0; i < n; ++i) out += text[(col + i) % text.size()];
    col += n;
    // The limit is drawn again on each pass, so lines end at 70 to 81 visible characters; escape
    // bytes are not counted in col.
    if (col >= 70 + rng.below(10)) {
      out += "\x1b[m\r\n";
      col = 0;
    }
  }
  out.resize(size);
  return out;
}

std::string french_boxes(std::size_t size) {
  static constexpr std::string_view lines[] = {
      "Élève appliqué, il étudiait déjà l'été dernier à Besançon.",
      "Où êtes-vous allés ? À la plage, près du phare, où l'on mange des crêpes.",
      "Ça coûte cher : 12,50 € la douzaine d'huîtres, garçon !",
      "Noël approche ; les œufs, le maïs et la bûche sont prêts.",
  };
  Rng rng;
  std::string out;
  out.reserve(size + 256);
  std::string bar;
  for (int i = 0; i < 76; ++i) bar += "─";
  while (out.size() < size) {
    out += "┌" + bar + "┐\r\n";
    for (int i = 0; i < 4; ++i) {
      out += "│ ";
      out += lines[rng.below(std::size(lines))];
      out += " ├┤\r\n";
    }
    out += "└" + bar + "┘\r\n";
  }
  // Cut on a character boundary.
  std::size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
  return out;
}

}  // namespace calv::bench
