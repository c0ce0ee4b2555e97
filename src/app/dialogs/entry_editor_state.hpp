// The entry being edited in the entry editor: a working copy, changed by the editor's
// fields and applied to the data set only when the editor saves it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/entry.hpp"
#include "ui/picker.hpp"

namespace calv {

struct EntryEditorState {
  std::optional<Entry> editor;  // the working copy; none while no editor is open
  std::string editor_tags;      // text of the tags field, comma-separated
  bool editor_is_new = false;
  bool editor_show_secrets = false;  // every secret field of the form shows its text
  std::optional<std::string> editor_error;
  std::optional<FilePick> key_pick;  // the key-file chooser the form started
  float form_height = 0;             // of the form in the last frame, in pixels

  void wipe_secrets() noexcept {
    if (editor) {
      editor->password.wipe();
      editor->key_passphrase.wipe();
    }
    editor.reset();
    editor_error.reset();
    editor_show_secrets = false;
  }
};

}  // namespace calv
