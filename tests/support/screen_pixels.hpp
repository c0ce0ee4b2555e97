// Reading a screenshot of the real window: colours counted in a rectangle, what changed
// between two pictures, and the places of things found by their colour (a popup that
// opened, the rows of text of a menu, the fields of a form).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "support/screenshot.hpp"

namespace calv::testing {

struct Rgb {
  int r, g, b;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
  bool empty() const { return w <= 0 || h <= 0; }
};

// `c` drawn with opacity `alpha` over `under`.
inline Rgb blend(Rgb c, Rgb under, double alpha) {
  auto mix = [&](int a, int b) { return int(a * alpha + b * (1 - alpha) + 0.5); };
  return Rgb{mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)};
}

inline bool near_colour(const std::uint8_t* p, Rgb c, int tolerance = 12) {
  return std::abs(p[0] - c.r) < tolerance && std::abs(p[1] - c.g) < tolerance && std::abs(p[2] - c.b) < tolerance;
}

inline Rgb pixel(const Screenshot& shot, int x, int y) {
  const std::uint8_t* p = shot.at(x, y);
  return Rgb{p[0], p[1], p[2]};
}

// Calls `f(x, y, pixel)` for every pixel of `r` that lies on the picture.
template <typename F>
void each_pixel(const Screenshot& shot, const Rect& r, F f) {
  for (int y = std::max(r.y, 0); y < r.bottom() && y < shot.height; ++y)
    for (int x = std::max(r.x, 0); x < r.right() && x < shot.width; ++x) f(x, y, shot.at(x, y));
}

inline Rect shrink(const Rect& r, int by) { return Rect{r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }

// The colour most pixels of `r` have (a popup's or a card's background).
inline Rgb dominant(const Screenshot& shot, const Rect& r) {
  std::map<std::uint32_t, int> seen;
  each_pixel(shot, r, [&](int, int, const std::uint8_t* p) { ++seen[(p[0] << 16) | (p[1] << 8) | p[2]]; });
  auto best = std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (best == seen.end()) return Rgb{0, 0, 0};
  return Rgb{int(best->first >> 16), int((best->first >> 8) & 0xff), int(best->first & 0xff)};
}

// Pixels of `shot` inside `r` within a few steps of `c` on each channel.
inline int count_near(const Screenshot& shot, const Rect& r, Rgb c, int tolerance = 12) {
  int n = 0;
  each_pixel(shot, r, [&](int, int, const std::uint8_t* p) { n += near_colour(p, c, tolerance); });
  return n;
}

// Pixels of `shot` inside `r` of a warm hue (orange to yellow, the warning colour and its
// blends with the card).
inline int count_warm(const Screenshot& shot, const Rect& r) {
  int n = 0;
  each_pixel(shot, r, [&](int, int, const std::uint8_t* p) { n += p[0] > p[2] + 50 && p[1] > p[2] + 10; });
  return n;
}

// Mean brightness (0..255) of `r`.
inline double brightness(const Screenshot& shot, const Rect& r) {
  double sum = 0;
  long n = 0;
  each_pixel(shot, r, [&](int, int, const std::uint8_t* p) {
    sum += (p[0] + p[1] + p[2]) / 3.0;
    ++n;
  });
  return n ? sum / n : 0;
}

// The smallest rectangle holding the pixels of `r` matching `keep`; empty when none does.
template <typename F>
Rect box_of(const Screenshot& shot, const Rect& r, F keep) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  each_pixel(shot, r, [&](int x, int y, const std::uint8_t* p) {
    if (!keep(x, y, p)) return;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  });
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Where `after` differs from `before` inside `r` (what a click opened).
inline Rect changed_box(const Screenshot& before, const Screenshot& after, const Rect& r) {
  if (before.width != after.width || before.height != after.height) return Rect{};
  return box_of(after, r, [&](int x, int y, const std::uint8_t* p) {
    const std::uint8_t* q = before.at(x, y);
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 40;
  });
}

// Where the pixels of colour `c` inside `r` lie; empty when fewer than `least` do.
inline Rect colour_box(const Screenshot& shot, const Rect& r, Rgb c, int least = 20) {
  if (count_near(shot, r, c) < least) return Rect{};
  return box_of(shot, r, [&](int, int, const std::uint8_t* p) { return near_colour(p, c); });
}

// The columns of `r` holding at least `least` pixels near colour `c` (a vertical line drawn
// in that colour: a divider, a caret, a border).
inline std::vector<int> colour_columns(const Screenshot& shot, const Rect& r, Rgb c, int least, int tolerance = 12) {
  std::vector<int> out;
  for (int x = std::max(r.x, 0); x < r.right() && x < shot.width; ++x)
    if (count_near(shot, Rect{x, r.y, 1, r.h}, c, tolerance) >= least) out.push_back(x);
  return out;
}

// The box of the horizontal runs of colour `c` inside `r` at least `min_run` pixels long (a
// card or a panel of that colour, without the stray pixels of text drawn elsewhere).
inline Rect runs_box(const Screenshot& shot, const Rect& r, Rgb c, int min_run, int tolerance = 4) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (int y = std::max(r.y, 0); y < r.bottom() && y < shot.height; ++y) {
    int run = 0;
    for (int x = std::max(r.x, 0); x <= r.right() && x <= shot.width; ++x) {
      if (x < r.right() && x < shot.width && near_colour(shot.at(x, y), c, tolerance)) {
        ++run;
        continue;
      }
      if (run >= min_run) {
        x0 = std::min(x0, x - run);
        x1 = std::max(x1, x - 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
      run = 0;
    }
  }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Spans [from, to) along one axis where `ink(i)` holds, runs closer than `gap` merged.
template <typename F>
std::vector<std::pair<int, int>> spans(int from, int to, int gap, F ink) {
  std::vector<std::pair<int, int>> out;
  for (int i = from; i < to; ++i) {
    if (!ink(i)) continue;
    if (!out.empty() && i - out.back().second < gap) {
      out.back().second = i + 1;
    } else {
      out.emplace_back(i, i + 1);
    }
  }
  return out;
}

// Of what changed between two screenshots inside `r`, the group lying nearest to (`px`, `py`):
// changes farther than `gap` pixels apart belong to different things (a popup that opened
// where one clicked, a notice that went away at the bottom of the window meanwhile).
inline Rect changed_near(const Screenshot& before, const Screenshot& after, const Rect& r, int px, int py, int gap) {
  if (before.width != after.width || before.height != after.height) return Rect{};
  auto changed = [&](int x, int y) {
    const std::uint8_t* p = after.at(x, y);
    const std::uint8_t* q = before.at(x, y);
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 40;
  };
  auto nearest = [](const std::vector<std::pair<int, int>>& s, int at) {
    std::pair<int, int> best{0, 0};
    int best_d = 1 << 30;
    for (auto [a, b] : s) {
      const int d = at < a ? a - at : at >= b ? at - b + 1 : 0;
      if (d < best_d) best_d = d, best = {a, b};
    }
    return best;
  };
  const int x0 = std::max(r.x, 0), x1 = std::min(r.right(), after.width);
  const int y0 = std::max(r.y, 0), y1 = std::min(r.bottom(), after.height);
  const auto [top, bottom] = nearest(spans(y0, y1, gap, [&](int y) {
                                       for (int x = x0; x < x1; ++x)
                                         if (changed(x, y)) return true;
                                       return false;
                                     }),
                                     py);
  const auto [left, right] = nearest(spans(x0, x1, gap, [&](int x) {
                                       for (int y = top; y < bottom; ++y)
                                         if (changed(x, y)) return true;
                                       return false;
                                     }),
                                     px);
  return right > left && bottom > top ? Rect{left, top, right - left, bottom - top} : Rect{};
}

// A pixel of something drawn over the background `bg` (text, an icon, a border).
inline bool ink(const std::uint8_t* p, Rgb bg) {
  return std::abs(p[0] - bg.r) + std::abs(p[1] - bg.g) + std::abs(p[2] - bg.b) > 60;
}

// The rows of a menu or list inside `r`: bands of rows holding something other than `bg`,
// apart by two empty rows at least, and at least `min_height` high (a separator line is not
// a row).
inline std::vector<Rect> ink_rows(const Screenshot& shot, const Rect& r, Rgb bg, int min_height = 6) {
  std::vector<Rect> rows;
  for (auto [a, b] : spans(r.y, r.bottom(), 2, [&](int y) {
         int n = 0;
         for (int x = r.x; x < r.right(); ++x) n += ink(shot.at(x, y), bg);
         return n >= 2;
       }))
    if (b - a >= min_height) rows.push_back(Rect{r.x, a, r.w, b - a});
  return rows;
}

// The things side by side inside `r` (words, buttons): columns holding something other than
// `bg`, split where at least `gap` empty columns lie between them.
inline std::vector<Rect> ink_columns(const Screenshot& shot, const Rect& r, Rgb bg, int gap) {
  std::vector<Rect> out;
  for (auto [a, b] : spans(r.x, r.right(), gap, [&](int x) {
         for (int y = r.y; y < r.bottom(); ++y)
           if (ink(shot.at(x, y), bg)) return true;
         return false;
       }))
    out.push_back(Rect{a, r.y, b - a, r.h});
  return out;
}

}  // namespace calv::testing
