/*
 * Builds the tray menu as a flat list of items from the data, the sessions and the presence of a
 * master key. The selection functions filter, sort and cut the entries, and build_tray_menu places
 * their results under headers between the fixed items. Selected entries and sessions are passed as
 * plain pointers into the caller's containers, so they hold only while those containers stay
 * unchanged.
 */
#include "app/window/tray_bridge.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "app/commands.hpp"
#include "app/dialogs/entry_editor.hpp"
#include "model/text_case.hpp"
#include "theme/icon_font.hpp"

namespace calv {

namespace {

bool listed_kind(EntryKind k) { return k != EntryKind::Folder && k != EntryKind::Credential; }

// The kind glyph's text, kept for the process (menu items point at it).
std::string_view kind_glyph_text(EntryKind kind) {
  // Built once, on the first call, and never modified afterwards, so the views returned stay
  // valid.
  static const std::array<std::string, kEntryKindCount> texts = [] {
    std::array<std::string, kEntryKindCount> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = glyph_text(kind_glyph(static_cast<EntryKind>(i)));
    return out;
  }();
  const auto i = static_cast<std::size_t>(kind);
  // A kind outside the table gives an empty text instead of a read past its end.
  return i < texts.size() ? std::string_view(texts[i]) : std::string_view();
}

// Knows two glyphs only: any code point other than app_window gives the lock_open text.
std::string_view fixed_glyph(char32_t cp) {
  static const std::string toggle = glyph_text(glyph::app_window), unlock = glyph_text(glyph::lock_open);
  return cp == glyph::app_window ? toggle : unlock;
}

void section(std::vector<TrayMenuItem>& menu, std::string_view header) {
  menu.push_back(TrayMenuItem{tray_kind::separator, 0, {}, {}});
  menu.push_back(TrayMenuItem{tray_kind::header, 0, std::string(header), {}});
}

void command_item(std::vector<TrayMenuItem>& menu, std::uint32_t kind, std::string_view label) {
  // The kind must be one for which tray_item_command yields a command, since its result is
  // dereferenced without a test.
  menu.push_back(TrayMenuItem{kind, 0, std::string(label), command_glyph_text(*tray_item_command(kind))});
}

}  // namespace

std::vector<const Entry*> tray_favorites(const Data& data) {
  std::vector<std::pair<std::string, const Entry*>> keyed;
  for (const Entry& e : data.entries) {
    // The lowered name is computed once per entry and kept as the sort key, not recomputed at each
    // comparison.
    if (e.favorite && listed_kind(e.kind)) keyed.emplace_back(to_lower_full(e.name), &e);
  }
  // A stable sort keeps entries whose names differ only by case in the order of the data.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Entry*> out;
  for (std::size_t i = 0; i < keyed.size() && i < kTrayFavorites; ++i) out.push_back(keyed[i].second);
  return out;
}

// Leaves out only the favourites passed in. As that list is cut at kTrayFavorites, a favourite
// that did not fit can still appear among the recents.
std::vector<const Entry*> tray_recents(const Data& data, const std::vector<const Entry*>& favorites) {
  std::vector<const Entry*> out;
  for (const Entry& e : data.entries) {
    if (!e.last_opened || !listed_kind(e.kind)) continue;
    if (std::ranges::any_of(favorites, [&](const Entry* f) { return f->id == e.id; })) continue;
    out.push_back(&e);
  }
  // Newest first. Both dereferences rely on the loop above having dropped entries that were never
  // opened.
  std::stable_sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return *a->last_opened > *b->last_opened; });
  if (out.size() > kTrayRecents) out.resize(kTrayRecents);
  return out;
}

std::vector<const Session*> tray_open_sessions(const std::vector<std::unique_ptr<Session>>& sessions) {
  std::vector<const Session*> out;
  for (const auto& s : sessions) {
    if (!s->ended()) out.push_back(s.get());
  }
  return out;
}

std::vector<TrayMenuItem> build_tray_menu(const Data* data, const std::vector<std::unique_ptr<Session>>& sessions,
                                          bool master_key) {
  std::vector<TrayMenuItem> menu;
  // The toggle and, at the end, the quit item are present in every menu; without data only the
  // unlock item stands between them.
  menu.push_back(TrayMenuItem{tray_kind::toggle, 0, {}, fixed_glyph(glyph::app_window)});
  if (!data) {
    menu.push_back(TrayMenuItem{tray_kind::separator, 0, {}, {}});
    menu.push_back(TrayMenuItem{tray_kind::unlock, 0, "Déverrouiller le coffre…", fixed_glyph(glyph::lock_open)});
  } else {
    auto entry_item = [&](const Entry* e) {
      // The number carried by an item depends on its kind: an entry id here, a session id for
      // show_session, and 0 for the others.
      menu.push_back(TrayMenuItem{tray_kind::open_entry, e->id, e->name, kind_glyph_text(e->kind)});
    };
    std::vector<const Entry*> favorites = tray_favorites(*data);
    // An empty group is skipped together with its header and separator, so no title stands above
    // nothing.
    if (!favorites.empty()) {
      section(menu, "Favoris");
      for (const Entry* e : favorites) entry_item(e);
    }
    // Must follow the favourites, whose list is needed to avoid showing an entry twice.
    std::vector<const Entry*> recents = tray_recents(*data, favorites);
    if (!recents.empty()) {
      section(menu, "Récents");
      for (const Entry* e : recents) entry_item(e);
    }
    std::vector<const Session*> open = tray_open_sessions(sessions);
    if (!open.empty()) {
      section(menu, "Sessions ouvertes");
      for (const Session* s : open) {
        menu.push_back(TrayMenuItem{tray_kind::show_session, s->id, s->name, kind_glyph_text(s->entry_kind)});
      }
    }
    menu.push_back(TrayMenuItem{tray_kind::separator, 0, {}, {}});
    command_item(menu, tray_kind::search, "Rechercher et se connecter…");
    command_item(menu, tray_kind::new_entry, "Nouvelle entrée…");
    command_item(menu, tray_kind::settings, "Paramètres");
    // Locking is offered only when there is a master key.
    if (master_key) command_item(menu, tray_kind::lock, "Verrouiller le coffre");
  }
  menu.push_back(TrayMenuItem{tray_kind::separator, 0, {}, {}});
  command_item(menu, tray_kind::quit, "Quitter");
  return menu;
}

}  // namespace calv
