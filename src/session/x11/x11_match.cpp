#include "session/x11/x11_match.hpp"

#include "base/utf8.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "session/x11/x11_window.hpp"

namespace calv {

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
                                      std::uint32_t height) {
  std::size_t pixels = std::size_t{width} * height;
  if (width == 0 || height == 0 || size / 4 < pixels) return std::nullopt;
  RgbaImage img(static_cast<int>(width), static_cast<int>(height));
  std::uint8_t* out = img.pixels.data();
  for (std::size_t i = 0; i < pixels; ++i, data += 4, out += 4) {
    out[0] = data[2];
    out[1] = data[1];
    out[2] = data[0];
    out[3] = 255;
  }
  return img;
}

}  // namespace calv
