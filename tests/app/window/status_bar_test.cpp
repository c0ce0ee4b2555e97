// The status bar's texts, the time its message stays and how a long one is shown.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/window/status_bar.hpp"
#include "ui/ui_paint.hpp"
#include "widgets/harness.hpp"

namespace calv::testing {
namespace {

using std::chrono::milliseconds;

// A message's age is counted in whole seconds and compared inclusively: 5,900 ms is still five and
// passes, 6,000 ms is six and fails. A set time later than the current one gives no positive age,
// so the message stays visible. Starting one hour after the clock's zero leaves room to go back
// ten seconds.
TEST(StatusBar, MessageShownUpToFiveWholeSecondsWhateverItsLength) {
  const Clock::Mono t0 = Clock::Mono{} + std::chrono::hours(1);
  Status s{"Enregistré", t0, StatusKind::Info};
  EXPECT_TRUE(status_message_visible(s, t0));
  EXPECT_TRUE(status_message_visible(s, t0 + milliseconds(5900)));
  EXPECT_FALSE(status_message_visible(s, t0 + milliseconds(6000)));
  EXPECT_TRUE(status_message_visible(s, t0 - milliseconds(10000)));  // set in the future
  s.text = std::string(90, 'e');
  EXPECT_TRUE(status_message_visible(s, t0));
  // 89 one-byte letters and two "é" make 91 characters in 93 bytes, so the text is over 90
  // whichever way it is counted.
  s.text = std::string(89, 'e') + "éé";  // 91 characters, more bytes
  EXPECT_TRUE(status_message_visible(s, t0)) << "a long message is shortened, never hidden";
}

// The longest messages the program makes, in a wide and a narrow window: each is shown, whole
// when it fits, else shortened with "…" within the bar, and whole on hover.
TEST(StatusBar, LongMessagesAreShortenedWithinTheBarAndWholeOnHover) {
  // 120 letters alone take the download message over the 150-byte mark, above which shortening is
  // required below.
  const std::string long_name(120, 'n');
  const std::string messages[] = {
      "Impossible d'ouvrir Serveur de la comptabilité (bâtiment B) : Les sessions de bureau à distance (RDP) ne "
      "sont pas encore disponibles dans cette version",
      "Impossible d'ouvrir Écran de l'atelier : Les sessions VNC intégrées ne sont pas encore disponibles dans "
      "cette version",
      "Impossible d'ouvrir Intranet : aucun navigateur Chromium (Chrome, Chromium, Edge, Brave) pour l'intégrer : "
      "la page s'ouvre dans votre navigateur par défaut",
      "Téléchargement refusé : « " + long_name + " » n'est pas un simple nom de fichier",
      "Enregistré",
  };
  const Clock::Mono t0 = Clock::Mono{} + std::chrono::hours(1);
  for (const Vec2 size : {Vec2{1440, 880}, Vec2{800, 600}}) {
    for (const std::string& text : messages) {
      SCOPED_TRACE(fmt::format("{} wide: {}", size.x, text));
      Harness h(size);
      const std::optional<Status> status = Status{text, t0, StatusKind::Error};
      float whole = 0;  // the chip's width with the whole text
      // Runs inside each drawn frame, so `whole` stays 0 until the first frame() call and may be
      // compared only after it. The view's clock is fixed at t0, the moment the message was set,
      // so the message can't expire between frames.
      h.client->main = [&] {
        whole = measure_text(text, sized_font(FontFamily::Proportional, 12)).x + pt(18);
        StatusBarView view{status, t0};
        view.data_loaded = true;
        view.entries = 120;
        view.live_sessions = 3;
        show_status_bar(view);
      };
      h.driver->frame();
      h.driver->frame();
      const std::optional<UiElement> chip = h.driver->find(text, "zone");
      ASSERT_TRUE(chip) << "the message is not shown";
      EXPECT_GE(chip->rect.left, 0);
      EXPECT_LE(chip->rect.right, size.x);
      // One unit of slack keeps a rounding difference from counting as shortening.
      const bool shortened = chip->rect.right - chip->rect.left < whole - 1;
      // Shorter messages may fit at one width and not at the other, so for them both results are
      // accepted; the tooltip check below must agree with whichever it was.
      if (text.size() > 150) {
        EXPECT_TRUE(shortened);
      }
      // Hovered, a shortened chip shows the whole text, inside the window.
      h.driver->frame({ev::PointerMoved{chip->rect.center()}});
      h.driver->frame();
      const ImGuiWindow* tip = nullptr;
      // ImGui keeps windows in this list after they stop being drawn, so Active is needed to leave
      // out a tooltip of an earlier frame.
      for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && std::string_view(w->Name).starts_with("##tip_")) tip = w;
      }
      // Checked both ways: a shortened chip must have a tooltip, and a whole one must not.
      ASSERT_EQ(tip != nullptr, shortened);
      if (tip) {
        EXPECT_GE(tip->Pos.x, 0);
        EXPECT_GE(tip->Pos.y, 0);
        EXPECT_LE(tip->Pos.x + tip->Size.x, size.x);
        EXPECT_LE(tip->Pos.y + tip->Size.y, size.y);
      }
    }
  }
}

// The AI counts as connected for less than 60 seconds after its last activity: 59,900 ms passes,
// exactly 60,000 ms doesn't, and a time in the future does. In the video text minutes don't roll
// over into hours: 125 s gives 2:05 and 3,600 s gives 60:00.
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
