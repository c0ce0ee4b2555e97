/*
 * Keeps the openings that wait for a reason and draws the dialog for the one at the front. Small
 * helpers queue a request, use up a pass or a stored reason, and measure the typed reason. The
 * dialog edits the shared form and reports what was done in this frame; it leaves the queue, the
 * passes and the stored reasons alone, so its caller has to act on the answer.
 */
#include "app/dialogs/access_gate.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "base/utf8.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// A field's Enter rule: its input ended in this frame with a press of Enter.
bool ended_with_enter() { return ImGui::IsItemDeactivated() && ctx_enter_pressed(); }

}  // namespace

bool queue_gate_request(AccessGateState& gate, GateRequest request) {
  // Read before the request is moved into the queue. A duplicate is dropped whole, with any
  // credentials it carried, and the earlier request keeps its place.
  const std::uint64_t id = request.entry.id;
  for (const GateRequest& r : gate.gate_queue)
    if (r.entry.id == id) return false;
  gate.gate_queue.push_back(std::move(request));
  return true;
}

bool take_gate_pass(AccessGateState& gate, std::uint64_t entry_id) {
  // Test and removal are one step, so a second call for the same id gives false until a new pass
  // is granted.
  return gate.granted_once.erase(entry_id) > 0;
}

std::optional<std::string> take_gate_reason(AccessGateState& gate, std::uint64_t entry_id) {
  auto it = gate.gate_reasons.find(entry_id);
  if (it == gate.gate_reasons.end()) return std::nullopt;
  std::string reason = std::move(it->second);
  gate.gate_reasons.erase(it);
  return reason;
}

std::string gate_reason_text(const AccessGateState& gate) { return std::string(trim_white(gate.gate_reason)); }

bool gate_reason_long_enough(const AccessGateState& gate) {
  // Counts characters rather than bytes: "été" is 5 bytes in UTF-8 but 3 scalar values, so it is
  // too short.
  return scalar_count(trim_white(gate.gate_reason)) >= 4;
}

std::string_view gate_level_word(std::uint8_t level) {
  switch (level) {
    case 0: return "normal";
    case 1: return "sensible";
    // Levels above 2 read as critical too, in line with the test for 2 or more in the dialog.
    default: return "critique";
  }
}

GateAnswer show_access_gate(AccessGateState& gate, bool master_needed, std::vector<UiElement>& elements) {
  const Palette p = palette();
  // A reference into the queue, so the request must stay queued until the drawing is done.
  const GateRequest& rq = gate.gate_queue.front();
  const bool critical = rq.sensitivity >= 2;
  const std::string glyph = glyph_text(glyph::shield_check);
  const std::string subtitle = fmt::format("{} · {}", rq.entry.name, target_label(rq.entry));
  DialogRequest frame{"gate", glyph, critical ? p.danger : p.warn, 480,
                      critical ? "Accès critique" : "Accès sensible", subtitle, false};
  GateAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    if (rq.by_ai) icon_note(glyph_text(glyph::robot), p.magenta, "Demandé par l'IA : c'est à vous de décider.");
    note_label("Motif de l'accès (inscrit au journal)");
    if (gate.gate_focus) {
      focus_field_here();
      gate.gate_focus = false;
    }
    text_field(gate.gate_reason, "ex. : ticket 1234, intervention planifiée", "gate_reason", kFieldFullWidth);
    // Has to follow its field directly, because ImGui answers for the last item submitted. Leaving
    // the field with Tab or a click ends the input too, but does not count as opening.
    if (ended_with_enter()) answer.open = true;
    if (critical && master_needed) {
      ImGui::Dummy(pt(1, 6));
      note_label("Mot de passe maître");
      secret_field(gate.gate_password, "", "gate_password", kFieldFullWidth);
      if (ended_with_enter()) answer.open = true;
    } else if (critical) {
      icon_note(glyph_text(glyph::info), p.text_weak,
                "Définissez un mot de passe maître (Paramètres › Sécurité) pour qu'il soit redemandé ici.");
    }
    icon_note(glyph_text(glyph::file), p.text_weak, "La session est journalisée.");
    if (gate.gate_error) icon_note(glyph_text(glyph::warning), p.danger, *gate.gate_error);
    // The gate's buttons have no second label: the AI has nothing to answer here.
    const std::vector<DialogButton> row = rows::gate();
    if (auto clicked = dialog_buttons(row, elements)) {
      if (*clicked == 0) answer.open = true;
      else answer.cancel = true;
    }
  });
  return answer;
}

}  // namespace calv
