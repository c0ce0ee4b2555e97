// The dialogs fixture with what the transfer tests add: typing into a field found by its
// label, and the entries of a folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/dialogs_fixture.hpp"

namespace calv::testing {

struct TransferFixture : DialogsFixture {
  // Clicks the topmost field `label`, selects what it holds and types `text` over it.
  void type_into(std::string_view label, std::string_view text) {
    click_topmost(label);
    shell->step();
    ui->press_key(Key::A, Modifiers{.ctrl = true});
    ui->press_key(Key::Unknown);  // Ctrl up before typing
    ui->type_text(text);
    settle();
  }
  std::string status() const { return app->window.status ? app->window.status->text : std::string(); }
  // The folder at the root whose name starts with `prefix`, or none.
  const Entry* root_folder(std::string_view prefix) const {
    for (const Entry& e : app->doc.data->entries)
      if (e.kind == EntryKind::Folder && !e.parent && e.name.starts_with(prefix)) return &e;
    return nullptr;
  }
  std::vector<const Entry*> below(std::uint64_t folder) const {
    std::vector<const Entry*> out;
    for (const Entry& e : app->doc.data->entries)
      if (e.parent == folder) out.push_back(&e);
    return out;
  }
};

}  // namespace calv::testing
