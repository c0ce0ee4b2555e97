/*
 * Asks for confirmation before an entry and its subtree go, and carries out the deletion on the
 * data. Drawing the dialog only reports which button was pressed, so a frame on its own changes no
 * entry. The removal collects the ids, tests them where the AI is acting, and changes the data
 * only after that, which is why a refusal leaves every entry in place.
 */
#include "app/dialogs/delete_confirm.hpp"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>

#include "model/credentials.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

DeleteAnswer show_delete_dialog(std::string_view name, std::size_t descendants, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::trash);
  const DialogRequest frame{"delete", glyph, p.danger, 460, "Confirmer la suppression", "Cette action est définitive",
                            true};
  DeleteAnswer answer;
  answer.closed = dialog_frame(frame, [&] {
    label(fmt::format("Supprimer « {} » ?", name), FontFamily::Proportional, 15, p.text, true);
    if (descendants > 0) {
      ImGui::Dummy(pt(1, 4));
      icon_note(glyph_text(glyph::warning), p.warn,
                fmt::format("Ce dossier contient {} élément(s), qui seront aussi supprimés.", descendants));
    }
    const std::vector<DialogButton> row = rows::delete_confirm();
    answer.decision = decision_of(dialog_buttons(row, elements));
  });
  return answer;
}

DeleteOutcome delete_subtree(Data& data, std::uint64_t id, bool ai_frame) {
  DeleteOutcome out;
  if (std::none_of(data.entries.begin(), data.entries.end(), [&](const Entry& e) { return e.id == id; })) return out;
  out.ids = subtree_ids(data, id);
  out.ids.push_back(id);
  // Even one sensitive descendant refuses the whole request. A refusal returns with ids filled and
  // removed at 0, so a filled ids does not prove a deletion.
  if (ai_frame && !data.settings.ai_allow_sensitive) {
    for (std::uint64_t i : out.ids) {
      if (effective_sensitivity(data, i) > 0) {
        out.refused = true;
        return out;
      }
    }
  }
  const std::unordered_set<std::uint64_t> gone(out.ids.begin(), out.ids.end());
  // Secrets of the removed entries are zeroed before their memory goes.
  for (Entry& e : data.entries) {
    if (gone.count(e.id)) {
      e.password.wipe();
      e.key_passphrase.wipe();
    }
  }
  std::erase_if(data.entries, [&](const Entry& e) { return gone.count(e.id) > 0; });
  // Runs after the erase, so it visits survivors only; without it they would keep the id of a
  // credential that no longer exists.
  for (Entry& e : data.entries)
    if (e.credential_id && gone.count(*e.credential_id)) e.credential_id.reset();
  out.removed = out.ids.size();
  return out;
}

}  // namespace calv
