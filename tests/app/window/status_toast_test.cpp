// How long the status toast shows a message, with and without the status bar.
#include <gtest/gtest.h>

#include "app/window/status_toast.hpp"

namespace calv {
namespace {

TEST(StatusToast, LongMessagesStayLongerAndShortOnesOnlyWithoutTheBar) {
  struct Case {
    std::size_t chars;
    bool bar;
    std::optional<std::chrono::seconds> expected;
  };
  const Case cases[] = {
      {91, true, std::chrono::seconds(15)}, {91, false, std::chrono::seconds(15)},
      {90, true, std::nullopt},             {90, false, std::chrono::seconds(6)},
      {10, false, std::chrono::seconds(6)},
  };
  for (const Case& c : cases) {
    // Characters, not bytes: "é" is two bytes and one character.
    std::string text;
    for (std::size_t i = 0; i < c.chars; ++i) text += "é";
    EXPECT_EQ(toast_duration(Status{text, {}, StatusKind::Info}, c.bar), c.expected) << c.chars << " " << c.bar;
  }
}

}  // namespace
}  // namespace calv
