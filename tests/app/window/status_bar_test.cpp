// The status bar's texts and the time its message stays.
#include <gtest/gtest.h>

#include "app/window/status_bar.hpp"

namespace calv::testing {
namespace {

using std::chrono::milliseconds;

TEST(StatusBar, MessageShownUpToFiveWholeSecondsAndNinetyCharacters) {
  const Clock::Mono t0 = Clock::Mono{} + std::chrono::hours(1);
  Status s{"Enregistré", t0, StatusKind::Info};
  EXPECT_TRUE(status_message_visible(s, t0));
  EXPECT_TRUE(status_message_visible(s, t0 + milliseconds(5900)));
  EXPECT_FALSE(status_message_visible(s, t0 + milliseconds(6000)));
  EXPECT_TRUE(status_message_visible(s, t0 - milliseconds(10000)));  // set in the future
  s.text = std::string(90, 'e');
  EXPECT_TRUE(status_message_visible(s, t0));
  s.text = std::string(89, 'e') + "éé";  // 91 characters, more bytes
  EXPECT_FALSE(status_message_visible(s, t0));
}

TEST(StatusBar, AiStateAndVideoCounter) {
  const Clock::Mono t0 = Clock::Mono{} + std::chrono::hours(1);
  EXPECT_STREQ(ai_state_text(std::nullopt, t0), "Pilotage IA en attente");
  EXPECT_STREQ(ai_state_text(t0 - milliseconds(59'900), t0), "IA connectée — pointeur virtuel");
  EXPECT_STREQ(ai_state_text(t0 - milliseconds(60'000), t0), "Pilotage IA en attente");
  EXPECT_STREQ(ai_state_text(t0 + milliseconds(5000), t0), "IA connectée — pointeur virtuel");
  EXPECT_EQ(video_button_text({std::nullopt, "fenêtre", 125}), "● Vidéo fenêtre 2:05");
  EXPECT_EQ(video_button_text({7, "web01", 3600}), "● Vidéo web01 60:00");
}

}  // namespace
}  // namespace calv::testing
