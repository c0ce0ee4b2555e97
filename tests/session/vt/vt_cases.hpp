// Table-test support: a case is bytes in and a check of the screen out; every case is run
// with the bytes whole, split at every position, and one byte at a time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session/vt/vt_screen.hpp"

namespace calv::vt_test {

struct FeedCase {
  std::string name;
  std::string input;
  std::function<void(const VtScreen&)> expect;
  std::string setup = {};  // fed whole before the input, never split
  unsigned cols = 80;
  unsigned rows = 24;
};

inline void run_cases(const std::vector<FeedCase>& cases) {
  for (const FeedCase& c : cases) {
    const std::size_t n = c.input.size();
    // split == n + 1 means byte by byte.
    for (std::size_t split = 0; split <= n + 1; ++split) {
      SCOPED_TRACE(c.name + (split <= n ? " split at " + std::to_string(split) : " byte by byte"));
      VtScreen s(c.cols, c.rows);
      s.feed(c.setup);
      if (split <= n) {
        s.feed(std::string_view(c.input).substr(0, split));
        s.feed(std::string_view(c.input).substr(split));
      } else {
        for (char b : c.input) s.feed(std::string_view(&b, 1));
      }
      c.expect(s);
      if (::testing::Test::HasFailure()) return;  // one trace per broken case is enough
    }
  }
}

inline const VtCell& cell(const VtScreen& s, unsigned row, unsigned col) { return s.grid.at(row).cells.at(col); }

inline std::string row_text(const VtScreen& s, unsigned row) { return s.lines(row, row + 1).at(0); }

inline std::string esc(std::string_view rest) { return "\x1b" + std::string(rest); }

inline void expect_cursor(const VtScreen& s, unsigned row, unsigned col) {
  EXPECT_EQ(s.cursor_row, row);
  EXPECT_EQ(s.cursor_col, col);
}

}  // namespace calv::vt_test
