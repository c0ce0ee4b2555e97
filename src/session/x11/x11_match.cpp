#include "session/x11/x11_match.hpp"

#include <bit>
#include <cstring>

#include "base/utf8.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

namespace {
// The value of 4 bytes read in memory order as a little-endian number.
constexpr std::uint32_t le32(std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) return std::byteswap(v);
  return v;
}
}  // namespace

TitlePattern::TitlePattern(std::string_view prefix, std::string_view suffix)
    : prefix_(to_lower_full(prefix)), suffix_(to_lower_full(suffix)) {
  // A peer number typed as "12 - " also finds the titles that programs write "12@host".
  constexpr std::string_view kDash = " - ";
  if (prefix_.size() >= kDash.size() && prefix_.ends_with(kDash))
    at_prefix_ = prefix_.substr(0, prefix_.size() - kDash.size()) + "@";
}

bool TitlePattern::matches(std::string_view title) const {
  std::string t = to_lower_full(trim_white(title));
  bool qualifies = t.starts_with(prefix_) || (at_prefix_ && t.starts_with(*at_prefix_));
  return qualifies && t.ends_with(suffix_);
}

bool window_title_matches(std::string_view title, std::string_view prefix, std::string_view suffix) {
  return TitlePattern(prefix, suffix).matches(title);
}

bool wm_class_matches(std::string_view instance, std::string_view klass, std::string_view lowered_name) {
  // The property's two NUL-terminated halves read as one text with spaces for the NULs,
  // trimmed and split at single spaces.
  std::string value = std::string(instance) + ' ' + std::string(klass);
  std::string words = to_lower_full(trim_white(sanitize_utf8(value)));
  std::string_view rest = words;
  for (;;) {
    std::size_t space = rest.find(' ');
    if (rest.substr(0, space) == lowered_name) return true;
    if (space == std::string_view::npos) return false;
    rest.remove_prefix(space + 1);
  }
}

std::optional<RgbaImage> bgrx_to_rgba(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                                      std::uint32_t height, std::vector<std::uint8_t> storage) {
  std::size_t pixels = std::size_t{width} * height;
  if (width == 0 || height == 0 || size / 4 < pixels) return std::nullopt;
  RgbaImage img;
  img.width = static_cast<int>(width);
  img.height = static_cast<int>(height);
  img.pixels = std::move(storage);
  // Memory of the same size is written over as it stands, without clearing it first.
  img.pixels.resize(pixels * 4);
  std::uint8_t* out = img.pixels.data();
  // One 32-bit word per pixel, read and written little-endian: the loop has no branch and no
  // byte shuffle, so the compiler turns it into vector code (a full-screen picture is some
  // 8 MB, converted ten times a second while a video runs).
  // Blocks of a fixed length let it do so at -O2 too.
  auto convert = [&](std::size_t i) {
    std::uint32_t v;
    std::memcpy(&v, data + i * 4, 4);
    v = le32(v);
    const std::uint32_t word = le32(0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu));
    std::memcpy(out + i * 4, &word, 4);
  };
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= pixels; i += kBlock)
    for (std::size_t j = 0; j < kBlock; ++j) convert(i + j);
  for (; i < pixels; ++i) convert(i);
  return img;
}

}  // namespace calv
