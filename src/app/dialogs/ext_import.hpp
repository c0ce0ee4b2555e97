// The import dialog ("ext_import"): the sessions of another tool brought into the tree. It
// asks for the file or folder to read, remembers it per tool, runs the import and shows its
// summary; it stays open across imports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "ext_import/import_record.hpp"
#include "ext_import/import_source.hpp"
#include "ui/picker.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

struct ImportResultLine {
  std::string text;
  bool error = false;
};

// A parse running on its own thread; the frame applies its records when they arrive.
struct ImportJob {
  ImportSource tool = ImportSource::BeyondTrust;
  Receiver<ParseResult> rx;
};

struct ExtImportState {
  std::uint8_t source = 255;  // the tool's place in kImportSourceList; 255 while closed
  std::optional<ImportResultLine> result;
  std::optional<FilePick> pick;  // the chooser started by "Parcourir…"
  std::optional<ImportJob> job;

  std::optional<ImportSource> open_tool() const { return import_source_from_index(source); }
};

struct ExtImportAnswer {
  bool browse = false;
  bool import = false;
  bool keep_open = true;
};

// Draws the dialog's frame and body for `tool`, editing `path`. `running`: an import is under
// way (its button waits).
ExtImportAnswer show_ext_import_dialog(ImportSource tool, std::string& path,
                                       const std::optional<ImportResultLine>& result, bool running,
                                       std::vector<UiElement>& elements);

}  // namespace calv
