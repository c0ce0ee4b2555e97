// The entry editor: the modal window in which a new entry is created or an existing one
// changed. The form writes into the working copy of EntryEditorState only; saving checks
// the copy and hands the finished entry back, and the App stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialogs/entry_editor_state.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"
#include "model/vault_conn.hpp"
#include "theme/color.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

// Label, header glyph and header colour of each kind.
char32_t kind_glyph(EntryKind kind);
Rgba kind_colour(EntryKind kind);

// The tags of a comma-separated text: each piece trimmed, empty pieces dropped, in order.
std::vector<std::string> split_tags(std::string_view text);
// The port after the kind changed from `before` to `after`: the new kind's default while the
// port still holds 0 or the old kind's default; the typed port otherwise.
std::uint16_t port_after_kind_change(EntryKind before, EntryKind after, std::uint16_t port);
// The highest sensitivity of the entry's ancestors (not the entry's own), capped at 2.
std::uint8_t inherited_sensitivity(const Data& data, const Entry& entry);
// The note beside the sensitivity combo, and whether it is a warning.
struct SensitivityNote {
  std::string text;
  bool warn = false;
};
std::optional<SensitivityNote> sensitivity_note(const Entry& entry, std::uint8_t inherited);
// Where the credentials would come from if the entry had none of its own.
std::string inherited_credentials_label(const Data& data, const Entry& entry);

// Opening the editor.
void open_entry_editor(EntryEditorState& st, const Data& data, std::uint64_t id);
void open_new_entry_editor(EntryEditorState& st, const Data& data, std::optional<std::uint64_t> parent,
                           EntryKind kind, std::optional<std::uint64_t> selected);

// The checks of a save, in their order; the first failing one gives its sentence. The checks
// clean the RustDesk id and drop the password of an entry bound to an external vault, in the
// copy, whether or not a later check fails.
std::optional<std::string> check_entry_for_save(Entry& entry, const Data& data, bool is_new, bool ai_frame);

// What the form offers this frame.
struct EditorContext {
  std::vector<std::pair<std::uint64_t, std::string>> parents;
  std::vector<std::pair<std::uint64_t, std::string>> credentials;
  struct Vault {
    std::string name;
    std::uint64_t id = 0;
    VaultKind kind = VaultKind::HashiCorp;
  };
  std::vector<Vault> vaults;
  std::string inherited_credentials;
  std::uint8_t inherited_sensitivity = 0;
  bool reveal_allowed = true;
  float body_height = 520;  // points
};
EditorContext build_editor_context(const Data& data, const EntryEditorState& st, bool ai_frame,
                                   float screen_height_points);

struct EditorRequests {
  bool save = false;
  bool cancel = false;
  bool generate = false;
  bool choose_key_file = false;
};

// The form's sections (drawn inside the scrolling body).
void show_entry_editor_sections(Entry& entry, std::string& tags, bool& show_secrets, const EditorContext& ctx,
                                EditorRequests& requests, std::vector<UiElement>& elements);

struct EditorAnswer {
  EditorRequests requests;
  bool closed = false;  // close button or Escape
};
// The "edit_entry" dialog for one frame; the editor must be open.
EditorAnswer show_entry_editor_dialog(EntryEditorState& st, const EditorContext& ctx,
                                      std::vector<UiElement>& elements);

}  // namespace calv
