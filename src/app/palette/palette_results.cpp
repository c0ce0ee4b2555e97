#include "app/palette/palette_results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/palette/fuzzy.hpp"
#include "base/utf8.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

// The glyphs as UTF-8, so rows can point at them.
constexpr std::array<PaletteCommand, 17> kCommands{{
    {0xE3D4, 5, "Nouvelle entrée"},
    {0xE270, 6, "Paramètres"},
    {0xE2FA, 7, "Verrouiller le coffre"},
    {0xE1D0, 8, "Plein écran de la session"},
    {0xE546, 0, "Mosaïque : côte à côte"},
    {0xE874, 1, "Mosaïque : l'une au-dessus de l'autre"},
    {0xE546, 2, "Mosaïque : trois colonnes"},
    {0xE464, 3, "Mosaïque : grille 2 × 2"},
    {0xE6D6, 4, "Mosaïque : principale + 2"},
    {0xE5DA, 10, "Quitter la mosaïque"},
    {0xE224, 11, "Épurer / afficher l'interface"},
    {0xEC24, 12, "Afficher / masquer la navigation"},
    {0xE330, 13, "Changer de thème (sombre / clair)"},
    {0xE6B6, 14, "Générateur de mots de passe"},
    {0xE1A0, 15, "Journal d'activité"},
    {0xE142, 16, "Tester toutes les connexions"},
    {0xE0F2, 17, "Saisie simultanée dans les terminaux de la mosaïque"},
}};

// Each command's glyph in UTF-8, filled once.
const std::array<std::string, 17>& command_glyphs() {
  static const std::array<std::string, 17> glyphs = [] {
    std::array<std::string, 17> g;
    for (std::size_t i = 0; i < kCommands.size(); ++i) append_utf8(g[i], kCommands[i].glyph);
    return g;
  }();
  return glyphs;
}

const std::string& database_glyph() {
  static const std::string g = [] {
    std::string s;
    append_utf8(s, 0xE1DE);
    return s;
  }();
  return g;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

std::span<const PaletteCommand> palette_commands() { return kCommands; }

std::vector<PaletteItem> build_palette_results(std::string_view query, std::span<const PaletteSession> sessions,
                                               const Data& data) {
  const std::u32string q = fold_search_query(trim(query));
  std::u32string scratch;
  std::string candidate;
  // Scored first, rows built only for the 40 kept: every source is rescored every frame.
  struct Hit {
    std::int32_t score;
    PaletteKind kind;
    std::size_t index;
  };
  std::vector<Hit> hits;
  auto score = [&](std::string_view text) { return fuzzy_score_folded(q, text, scratch); };

  for (std::size_t i = 0; i < sessions.size(); ++i) {
    auto sc = score(fmt::format("Aller à : {}", sessions[i].name));
    if (sc) hits.push_back({*sc + 6, PaletteKind::Session, i});
  }
  for (std::size_t i = 0; i < data.workspaces.size(); ++i) {
    auto sc = score(fmt::format("Espace : {}", data.workspaces[i].name));
    if (sc) hits.push_back({*sc + 3, PaletteKind::Workspace, i});
  }
  for (std::size_t i = 0; i < data.entries.size(); ++i) {
    const Entry& e = data.entries[i];
    if (e.kind == EntryKind::Folder || e.kind == EntryKind::Credential || e.kind == EntryKind::Tunnel) continue;
    std::optional<std::int32_t> sc = 0;
    if (!q.empty()) {
      candidate.clear();
      candidate.append(e.name).append(" ").append(e.host).append(" ").append(e.url).append(" ");
      for (std::size_t t = 0; t < e.tags.size(); ++t) {
        if (t) candidate.push_back(' ');
        candidate.append(e.tags[t]);
      }
      sc = score(candidate);
    }
    if (!sc) continue;
    const std::int32_t bonus =
        e.last_opened ? static_cast<std::int32_t>(std::min<std::uint32_t>(e.open_count, 20)) + 5 : 0;
    hits.push_back({*sc + bonus, PaletteKind::Entry, i});
  }
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    auto sc = score(kCommands[i].label);
    if (sc) hits.push_back({*sc - 3, PaletteKind::Command, i});
  }
  // Stable: equal scores keep the order sessions, workspaces, entries, commands.
  if (hits.size() >= 2)
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (hits.size() > kPaletteMaxResults) hits.resize(kPaletteMaxResults);

  std::vector<PaletteItem> out;
  out.reserve(hits.size());
  for (const Hit& h : hits) {
    switch (h.kind) {
      case PaletteKind::Session: {
        const PaletteSession& s = sessions[h.index];
        out.push_back(PaletteItem{fmt::format("Aller à : {}", s.name), s.status, h.kind, s.id, h.score,
                                  static_cast<std::uint8_t>(s.kind), {}});
        break;
      }
      case PaletteKind::Workspace: {
        const Workspace& w = data.workspaces[h.index];
        out.push_back(PaletteItem{fmt::format("Espace : {}", w.name), fmt::format("{} session(s)", w.tabs.size()),
                                  h.kind, h.index, h.score, 255, database_glyph()});
        break;
      }
      case PaletteKind::Entry: {
        const Entry& e = data.entries[h.index];
        out.push_back(PaletteItem{e.name, fmt::format("{} · {}", target_label(e), entry_path_label(data, e.id)),
                                  h.kind, e.id, h.score, static_cast<std::uint8_t>(e.kind), {}});
        break;
      }
      case PaletteKind::Command:
        out.push_back(PaletteItem{std::string(kCommands[h.index].label), "Commande", h.kind, kCommands[h.index].code,
                                  h.score, 255, command_glyphs()[h.index]});
        break;
    }
  }
  return out;
}

std::size_t move_palette_selection(std::size_t selection, std::size_t count, bool up, bool down) {
  const std::size_t last = count ? count - 1 : 0;
  if (down) selection = std::min(selection + 1, last);
  if (up && selection > 0) selection -= 1;
  return std::min(selection, last);
}

}  // namespace calv
