// SGR: the pen's flags and colours.
#include <algorithm>

#include "session/vt/vt_screen.hpp"

namespace calv {

namespace {

std::uint8_t to_byte(std::uint32_t v) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255)); }

// An extended colour (38 or 48) starting at params[i]; returns how many extra parameters it
// consumed, or nullopt when the 38/48 is to be dropped and the next parameter read normally.
std::optional<std::size_t> extended_color(std::span<const std::uint32_t> p, std::size_t i, VtColor& out) {
  if (i + 1 >= p.size()) return std::size_t{0};  // 38 or 48 last: nothing happens
  auto at = [&](std::size_t k) { return k < p.size() ? p[k] : 0u; };
  if (p[i + 1] == 5) {
    out = VtColor::indexed(to_byte(at(i + 2)));
    return std::size_t{2};
  }
  if (p[i + 1] == 2) {
    out = VtColor::rgb(to_byte(at(i + 2)), to_byte(at(i + 3)), to_byte(at(i + 4)));
    return std::size_t{4};
  }
  return std::nullopt;
}

}  // namespace

void VtScreen::sgr(std::span<const std::uint32_t> params) {
  static constexpr std::uint32_t reset_only[] = {0};
  if (params.empty()) params = reset_only;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::uint32_t p = params[i];
    switch (p) {
      case 0: pen = VtAttrs{}; break;
      case 1: pen.bold = true; break;
      case 2: pen.dim = true; break;
      case 3: pen.italic = true; break;
      case 4: case 21: pen.underline = true; break;
      case 7: pen.inverse = true; break;
      case 8: pen.hidden = true; break;
      case 9: pen.strike = true; break;
      case 22: pen.bold = false; pen.dim = false; break;
      case 23: pen.italic = false; break;
      case 24: pen.underline = false; break;
      case 27: pen.inverse = false; break;
      case 28: pen.hidden = false; break;
      case 29: pen.strike = false; break;
      case 39: pen.fg = VtColor{}; break;
      case 49: pen.bg = VtColor{}; break;
      case 38:
      case 48: {
        VtColor c;
        if (i + 1 >= params.size()) break;
        auto used = extended_color(params, i, c);
        if (!used) break;  // dropped: the next parameter is read on its own
        (p == 38 ? pen.fg : pen.bg) = c;
        i += *used;
        break;
      }
      default:
        if (p >= 30 && p <= 37) pen.fg = VtColor::indexed(static_cast<std::uint8_t>(p - 30));
        else if (p >= 40 && p <= 47) pen.bg = VtColor::indexed(static_cast<std::uint8_t>(p - 40));
        else if (p >= 90 && p <= 97) pen.fg = VtColor::indexed(static_cast<std::uint8_t>(p - 82));
        else if (p >= 100 && p <= 107) pen.bg = VtColor::indexed(static_cast<std::uint8_t>(p - 92));
        break;
    }
  }
}

}  // namespace calv
