// The cell grid's plain data: colours, cells, rows and the pen that prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace calv {

// A colour as the peer chose it: the view's default, a palette entry or a direct RGB value.
// Four bytes: the tag and three data bytes (an index lives in the first one).
struct VtColor {
  enum class Kind : std::uint8_t { Default, Indexed, Rgb };

  Kind kind = Kind::Default;
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  static constexpr VtColor default_color() noexcept { return {}; }
  static constexpr VtColor indexed(std::uint8_t index) noexcept { return {Kind::Indexed, index, 0, 0}; }
  static constexpr VtColor rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
    return {Kind::Rgb, red, green, blue};
  }
  constexpr bool is_default() const noexcept { return kind == Kind::Default; }
  // Palette entry of an Indexed colour.
  constexpr std::uint8_t index() const noexcept { return r; }

  friend constexpr bool operator==(const VtColor&, const VtColor&) = default;
};
static_assert(sizeof(VtColor) == 4);

// The pen: attributes given to every printed character.
struct VtAttrs {
  bool bold : 1 = false;
  bool dim : 1 = false;
  bool italic : 1 = false;
  bool underline : 1 = false;
  bool inverse : 1 = false;
  bool hidden : 1 = false;
  bool strike : 1 = false;
  VtColor fg{};
  VtColor bg{};

  friend constexpr bool operator==(const VtAttrs&, const VtAttrs&) = default;
};

// One character cell. Every printed character takes exactly one cell.
struct VtCell {
  char32_t ch = U' ';
  bool bold : 1 = false;
  bool dim : 1 = false;
  bool italic : 1 = false;
  bool underline : 1 = false;
  bool inverse : 1 = false;
  bool hidden : 1 = false;
  bool strike : 1 = false;
  VtColor fg{};
  VtColor bg{};

  friend constexpr bool operator==(const VtCell&, const VtCell&) = default;
};
// The grid and a full scrollback hold millions of cells: keep each one small.
static_assert(sizeof(VtCell) <= 16);

// A cell holding `ch` drawn with the pen `a`.
inline constexpr VtCell pen_cell(const VtAttrs& a, char32_t ch) noexcept {
  VtCell c;
  c.ch = ch;
  c.bold = a.bold;
  c.dim = a.dim;
  c.italic = a.italic;
  c.underline = a.underline;
  c.inverse = a.inverse;
  c.hidden = a.hidden;
  c.strike = a.strike;
  c.fg = a.fg;
  c.bg = a.bg;
  return c;
}

// Blank used at creation, by the alternate screen and by resizing.
inline constexpr VtCell default_blank() noexcept { return VtCell{}; }

// Blank used by erasing, inserting, deleting and scrolling: it keeps the pen's background.
inline constexpr VtCell erase_blank(const VtAttrs& pen) noexcept {
  VtCell c;
  c.bg = pen.bg;
  return c;
}

static_assert(std::is_trivially_copyable_v<VtCell>);

// Writes `n` copies of `value` from `first`. The value is copied to a local first and each
// cell is written whole (padding included): the compiler can neither assume `value` may
// change under the stores nor split each cell into overlapping partial copies, and a
// plain loop over the 13 meaningful bytes ran at a fraction of this speed.
inline void fill_cells(VtCell* first, std::size_t n, const VtCell& value) noexcept {
  const VtCell v = value;
  for (std::size_t i = 0; i < n; ++i) std::memcpy(static_cast<void*>(first + i), &v, sizeof(VtCell));
}

// One line of cells. `wrapped` says its text goes on in the next row because autowrap moved
// the cursor there.
struct VtRow {
  std::vector<VtCell> cells;
  bool wrapped = false;
};

}  // namespace calv
