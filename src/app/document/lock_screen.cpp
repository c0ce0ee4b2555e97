/*
 * Draws the master password form and carries an unlock attempt from the typed text to the loaded
 * data. start_unlock takes the password out of the field and gives the slow derivation to a
 * detached thread; poll_unlock later collects the result through the one-shot channel kept in
 * `doc.unlock_running`. That member is also the busy flag: while it is set, the panel shows a
 * progress text instead of the button and no second attempt starts. Every failure goes through
 * unlock_failed, which sets the error text that the panel draws.
 */
#include "app/document/lock_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "app/frame/panel_frame.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {
}

// Names at most four sessions but counts them all: with six, the text starts with 6, lists the
// first four and ends the list with "…".
std::string hidden_sessions_note(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    if (i) list += ", ";
    list += names[i];
  }
  if (names.size() > 4) list += "…";
  return fmt::format("{} session(s) toujours ouverte(s), masquée(s) jusqu'au déverrouillage : {}", names.size(), list);
}

namespace {

// The count goes up before the text is built, so the first failure reads "(tentative 1)"; a
// success in poll_unlock sets it back to 0.
void unlock_failed(DocumentState& doc, const std::string& error) {
  ++doc.unlock_attempts;
  // Enter took the keyboard from the field; it comes back over the next frames, and the
  // next try typed at once waits for it.
  doc.lock_focus = true;
  hold_typing_for_focus();
  doc.unlock_error = fmt::format("{} (tentative {})", error, doc.unlock_attempts);
}

}  // namespace

void start_unlock(DocumentState& doc, const std::shared_ptr<Waker>& waker) {
  // With an attempt in flight, what was typed meanwhile is dropped: it is neither queued nor
  // counted as a failure.
  if (doc.unlock_running) {
    doc.lock_password.wipe();
    return;
  }
  // The job has to be prepared before the wipe, because it reads the field through a view.
  auto job = doc.store.prepare_unlock(doc.lock_password.view());
  doc.lock_password.wipe();
  if (!job) {
    unlock_failed(doc, job.error());
    return;
  }
  // The receiver is stored before the thread starts, so a poll_unlock in the next frame already
  // finds the attempt running; the sender moves into the thread.
  auto shot = OneShot<UnlockResult>::make();
  doc.unlock_running = std::move(shot.rx);
  // The derivation may take minutes and gigabytes for a file written elsewhere: the window
  // keeps drawing and quitting ends the process without waiting for it.
  std::thread([job = std::move(*job), tx = std::move(shot.tx), waker]() mutable {
    (void)tx.send(run_unlock_job(job));
    // The job holds a password of its own, wiped once the derivation is over. The wake-up comes
    // after the send, so the frame it asks for finds the result waiting.
    job.password.wipe();
    if (waker) waker->request_repaint();
  }).detach();
}

// Can run in every frame: it returns nothing at once when no attempt runs or the worker has not
// answered yet.
std::optional<Data> poll_unlock(DocumentState& doc) {
  if (!doc.unlock_running) return std::nullopt;
  auto got = doc.unlock_running->try_recv();
  // Empty means that the worker is still busy, so the receiver is kept; with another error no
  // result will come, and the attempt counts as failed below.
  if (!got && got.error() == RecvError::Empty) return std::nullopt;
  // Reset before the outcome is examined, so that a failure too brings the button back and lets a
  // new attempt start.
  doc.unlock_running.reset();
  if (!got) {
    unlock_failed(doc, "Déverrouillage interrompu");
    return std::nullopt;
  }
  auto opened = doc.store.finish_unlock(std::move(*got));
  if (!opened) {
    unlock_failed(doc, opened.error());
    return std::nullopt;
  }
  doc.unlock_error.reset();
  doc.unlock_attempts = 0;
  return std::move(*opened);
}

// Unlocks nothing itself: the password stays in `doc.lock_password` for start_unlock to read.
bool show_lock_screen_panel(DocumentState& doc, const std::vector<std::string>& hidden_sessions,
                            std::vector<UiElement>& elements) {
  const Palette p = palette();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The margin is rounded down to a 32nd and held at pt(20) or more: at a scale of 1, a width of
  // 1000 gives 500 - 170 = 330, and a width of 300 gives 20 instead of -20.
  const float margin = std::max(pt(20), std::floor((avail / 2 - pt(170)) * 32) / 32);
  const float pad = pt(32), column = pt(360);
  bool attempt = false;

  ImGui::Dummy(pt(1, 40));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
  const ImVec2 card_min = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The card's height is known only once its content is laid out. The content therefore goes to
  // channel 1 first, and the card is painted afterwards in channel 0, which the merge puts
  // underneath.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(card_min.x + pad, card_min.y + pad));
  ImGui::BeginGroup();
  push_region_width(column);
  ImGui::Dummy(ImVec2(column, 0));
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(pt(64, 64));
    const ImVec2 c(at.x + pt(32), at.y + pt(32));
    dl->AddCircleFilled(c, pt(32), col(p.accent_soft));
    paint_text_centred(dl, c, glyph_text(glyph::lock), sized_font(FontFamily::Icons, 26), col(p.accent));
  }
  ImGui::Dummy(pt(1, 10));
  label("Coffre verrouillé", FontFamily::Semibold, 22, p.text);
  label("Saisissez le mot de passe maître pour accéder à vos connexions.", FontFamily::Proportional, 14, p.text_weak,
        true);
  ImGui::Dummy(pt(1, 16));
  if (doc.load_error) {
    label(*doc.load_error, FontFamily::Proportional, 14, p.danger, true);
  } else {
    // The request serves once: left set, it would pull the focus back to the field in every frame.
    if (doc.lock_focus) {
      focus_field_here();
      doc.lock_focus = false;
    }
    Response f = secret_field(doc.lock_password, "Mot de passe maître", "verrou", 300);
    register_ui_element(elements, "Mot de passe maître", f.rect());
    ImGui::Dummy(pt(1, 10));
    // While an attempt runs, Enter is still taken but ignored, so it neither asks for a second
    // attempt nor stays for the rest of the frame.
    if (doc.unlock_running) {
      // The key is being derived on a worker thread: the window stays alive meanwhile.
      label(kUnlockingText, FontFamily::Semibold, 14, p.accent, true);
      register_ui_element(elements, kUnlockingText, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), false);
      (void)ctx_take_enter();
    } else {
      Response b = filled_action_button(glyph_text(glyph::lock_open), "Déverrouiller", p.accent);
      register_ui_element(elements, "Déverrouiller", b.rect());
      attempt = b.clicked || ctx_take_enter();  // the Enter is the lock screen's, not the tree's
    }
    if (doc.unlock_error) {
      ImGui::Dummy(pt(1, 6));
      label(*doc.unlock_error, FontFamily::Proportional, 14, p.danger, true);
    }
    const std::string note = hidden_sessions_note(hidden_sessions);
    if (!note.empty()) {
      ImGui::Dummy(pt(1, 14));
      icon_note(glyph_text(glyph::info), p.warn, note);
    }
  }
  pop_region_width();
  ImGui::EndGroup();
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  // The width comes from the fixed column and its two pads; the group decides only the lower edge.
  const ImVec2 card_max(card_min.x + pad + column + pad, inner_max.y + pad);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(card_min, card_max, col(p.card), pt(12));
  dl->AddRect(card_min, card_max, col(p.border), pt(12), 0, pt(1));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(card_min.x, card_max.y));
  ImGui::Dummy(pt(1, 1));
  return attempt;
}

}  // namespace calv
