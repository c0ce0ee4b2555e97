/*
 * Lays out the status bar as one row drawn from left to right, then fits the message chip into the
 * width that row leaves at the right end. The visible texts come from small functions that depend
 * only on their arguments, with the current time passed in through the view. Nothing is stopped
 * here: a click on a capture is handed back to the caller as the return value.
 */
#include "app/window/status_bar.hpp"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/frame/panel_frame.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

bool status_message_visible(const Status& status, Clock::Mono now) {
  if (status.set_at >= now) return true;
  // The cast drops the fraction, so a message 5.9 seconds old counts as 5 and is shown, and at 6.0
  // seconds it disappears.
  return std::chrono::duration_cast<std::chrono::seconds>(now - status.set_at) < kStatusShownFor;
}

const char* ai_state_text(std::optional<Clock::Mono> last_request, Clock::Mono now) {
  if (last_request) {
    // A request time at or after now counts as age zero instead of giving a negative age. At 59.9
    // seconds the age is 59 and the AI still counts as connected.
    const auto age = *last_request >= now ? std::chrono::seconds(0)
                                          : std::chrono::duration_cast<std::chrono::seconds>(now - *last_request);
    if (age < std::chrono::seconds(60)) return "IA connectée — pointeur virtuel";
  }
  return "Pilotage IA en attente";
}

std::string video_button_text(const VideoCaptureView& capture) {
  // Minutes are not carried into hours: 125 seconds gives 2:05 and 3700 seconds gives 61:40.
  return fmt::format("● Vidéo {} {}:{:02}", capture.label, capture.elapsed_seconds / 60, capture.elapsed_seconds % 60);
}

namespace {

void item(char32_t glyph, Rgba glyph_colour, std::string_view text, Rgba text_colour) {
  label(glyph_text(glyph), FontFamily::Icons, 12, glyph_colour);
  ImGui::SameLine(0, pt(5));
  label(text, FontFamily::Proportional, 12, text_colour);
}

// `room`: the width the chip may take. A text too long for it is shortened with "…" and
// shown whole on hover: a message is never dropped, a failure never silent.
void show_status_message(const Status& status, float room) {
  const Palette p = palette();
  SizedFont f = sized_font(FontFamily::Proportional, 12);
  // The 18 points are the chip's side padding, 9 on each side, taken off first so that the chip as
  // a whole fits in the room.
  const std::string shown = truncate_to_width(status.text, room - pt(18), f);
  const ImVec2 ts = measure_text(shown, f);
  const ImVec2 size(ts.x + pt(18), ts.y + pt(4));
  Response r = hover_item("##status_message", size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A radius of half the height gives fully rounded ends. Kinds other than Info and Warning get
  // the danger colour.
  dl->AddRectFilled(r.min, r.max,
                    col(status.kind == StatusKind::Info      ? p.accent
                        : status.kind == StatusKind::Warning ? p.warn
                                                             : p.danger), size.y / 2);
  paint_text(dl, ImVec2(r.min.x + pt(9), r.min.y + pt(2)), shown, f, IM_COL32_WHITE);
  // The AI reads the whole message, as the person does on hover.
  record_ui_element(status.text, UiKind::Zone, r.rect());
  // The tooltip appears only when the text was shortened; otherwise it would repeat what is
  // already readable.
  if (r.hovered && shown != status.text) ctx_item_tooltip(status.text);
}

}  // namespace

// The two levels of optional differ: an empty outer one means no click, while a filled outer one
// with an empty inner one means the capture of the whole window.
std::optional<std::optional<std::uint64_t>> show_status_bar(const StatusBarView& view) {
  const Palette p = palette();
  std::optional<std::optional<std::uint64_t>> stop;
  const float h = ImGui::GetWindowHeight();
  const float line = sized_font(FontFamily::Proportional, 12).px;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Centres the line of text vertically; a bar lower than the text starts at 0 instead of above
  // its top.
  ImGui::SetCursorPosY(std::max(0.0f, (h - line) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(14), 0));

  // 1. Protection state.
  if (view.read_only) {
    // The order of these tests is a priority: read-only hides the demo and encryption states, and
    // the warning about plain copies comes before the plain encrypted state.
    item(glyph::warning, p.danger, view.other_instance ? kReadOnlyText : kNoLockText, p.danger);
  } else if (view.demo) {
    item(glyph::info, p.warn, kDemoModeText, p.warn);
  } else if (view.encrypted && view.plain_copies) {
    item(glyph::warning, p.warn, kPlainCopiesText, p.warn);
  } else if (view.encrypted) {
    item(glyph::lock, p.ok, kEncryptedText, p.text_weak);
  } else {
    item(glyph::lock_open, p.warn, kPlainText, p.warn);
  }
  // 2. Counts.
  if (view.data_loaded) {
    ImGui::SameLine();
    label(fmt::format("{} entrées", view.entries), FontFamily::Proportional, 12, p.text_weak);
    ImGui::SameLine();
    label(fmt::format("{} session(s) active(s)", view.live_sessions), FontFamily::Proportional, 12, p.text_weak);
  }
  // 3. AI control.
  if (view.ai_on) {
    ImGui::SameLine();
    label(ai_state_text(view.ai_last_request, view.now), FontFamily::Proportional, 12, p.magenta);
  }
  // 4. Video captures.
  for (const VideoCaptureView& c : view.captures) {
    ImGui::SameLine();
    const std::string text = video_button_text(c);
    SizedFont f = sized_font(FontFamily::Proportional, 12);
    // The clickable area has exactly the size of the text, which is then painted over it by hand.
    const ImVec2 ts = measure_text(text, f);
    ImGui::PushID(text.c_str());
    Response r = clickable_item("video", ts);
    ImGui::PopID();
    paint_text(ImGui::GetWindowDrawList(), r.min, text, f, col(p.danger));
    record_ui_element(text, UiKind::Button, r.rect());
    if (r.hovered) ctx_item_tooltip("Arrêter la vidéo");
    if (r.clicked) stop = c.target;
  }
  ImGui::PopStyleVar();
  // 5. The message chip at the right end, in what the row left of it leaves.
  if (view.status && status_message_visible(*view.status, view.now)) {
    // Reads the right edge of the last item drawn, so it must come before the chip's own row
    // begins. With a left end at 700 and an inner right edge at 1200, the chip may take 500 units.
    const float left_end = ImGui::GetItemRectMax().x + pt(14);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
    const float inner_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    begin_rtl_row(ImVec2(origin.x, ImGui::GetWindowPos().y), ImVec2(right, ImGui::GetWindowPos().y + h), 0);
    show_status_message(*view.status, inner_right - left_end);
    end_rtl_row();
  }
  return stop;
}

}  // namespace calv
