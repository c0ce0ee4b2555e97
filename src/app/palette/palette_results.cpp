/*
 * Turns the query into the palette's ranked rows and keeps the work on entries between calls.
 * results first checks whether the folded texts still belong to the data, then whether the query
 * changed. fold_entries fills one text buffer and its two index arrays; score_entries reads them
 * and leaves the leading entries in best_. Folding clears scored_, which forces the next scoring
 * to visit every text. The other sources are scored on each call and merged with best_, and only
 * rows that survive the cut get their labels and paths built.
 */
#include "app/palette/palette_results.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/palette/fuzzy.hpp"
#include "base/utf8.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"

namespace calv {

namespace {

// Held in a static because PaletteItem::glyph is only a view: the bytes must outlive the returned
// rows.
const std::string& database_glyph() {
  static const std::string g = [] {
    std::string s;
    append_utf8(s, glyph::database);
    return s;
  }();
  return g;
}

// Cuts ASCII white space only; fold_search_query then drops the Unicode kinds and the gaps between
// words.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

bool palette_lists(const Entry& e) {
  return e.kind != EntryKind::Folder && e.kind != EntryKind::Credential && e.kind != EntryKind::Tunnel;
}

// An entry without last_opened gets nothing. Otherwise it gets 5 plus its count, capped at 20: 3
// opens add 8, 50 opens add 25.
std::int32_t opened_bonus(const Entry& e) {
  return e.last_opened ? static_cast<std::int32_t>(std::min<std::uint32_t>(e.open_count, 20)) + 5 : 0;
}

}  // namespace

void PaletteSearch::clear() {
  *this = PaletteSearch();
}

void PaletteSearch::fold_entries(const Data& data) {
  texts_.clear();
  text_entry_.clear();
  text_start_.clear();
  std::string candidate;
  std::u32string folded;
  for (std::size_t i = 0; i < data.entries.size(); ++i) {
    const Entry& e = data.entries[i];
    if (!palette_lists(e)) continue;
    candidate.clear();
    // The spaces keep the fields apart, so the first character of the host, the url or a tag can
    // earn the bonus for following a separator.
    candidate.append(e.name).append(" ").append(e.host).append(" ").append(e.url).append(" ");
    for (std::size_t t = 0; t < e.tags.size(); ++t) {
      if (t) candidate.push_back(' ');
      candidate.append(e.tags[t]);
    }
    fold_search_candidate(candidate, folded);
    text_entry_.push_back(static_cast<std::uint32_t>(i));
    text_start_.push_back(static_cast<std::uint32_t>(texts_.size()));
    texts_.append(folded);
  }
  // Lets the last text be measured like the others: folded texts of 5 and 7 characters give the
  // starts 0, 5, 12, and each length is the difference of two neighbours.
  text_start_.push_back(static_cast<std::uint32_t>(texts_.size()));
  folded_ = true;
  // candidates_ holds positions among the previous texts, which mean nothing after a refold.
  scored_ = false;
}

void PaletteSearch::score_entries(const Data& data) {
  const std::u32string_view q = query_;
  // Typing on extends the last query: only the texts it was a subsequence of can still match.
  std::vector<std::uint32_t> from;
  const bool narrowing = scored_ && !q.empty();
  if (narrowing) from.swap(candidates_);
  candidates_.clear();
  best_.clear();
  std::vector<EntryHit> hits;
  auto visit = [&](std::uint32_t t) {
    bool subsequence = false;
    const std::u32string_view text(texts_.data() + text_start_[t], text_start_[t + 1] - text_start_[t]);
    const std::optional<std::int32_t> sc = q.empty() ? std::optional<std::int32_t>(0)
                                                     : fuzzy_score_prefolded(q, text, &subsequence);
    // Kept on the subsequence test, not on the score, since a longer query can rescue a rejected
    // text: "xaxbcde" earns 2 of the 6 points "ab" needs, but 17 where "abcde" needs 15.
    if (!q.empty() && subsequence) candidates_.push_back(t);
    if (!sc) return;
    const std::uint32_t entry = text_entry_[t];
    hits.push_back({*sc + opened_bonus(data.entries[entry]), entry});
  };
  if (narrowing) {
    for (std::uint32_t t : from) visit(t);
  } else {
    const auto n = static_cast<std::uint32_t>(text_entry_.size());
    for (std::uint32_t t = 0; t < n; ++t) visit(t);
  }
  // The best 40 in the order a stable sort by score would give; entries beyond them cannot
  // enter the 40 results of all sources.
  auto better = [](const EntryHit& a, const EntryHit& b) { return a.score != b.score ? a.score > b.score : a.index < b.index; };
  const std::size_t keep = std::min(hits.size(), kPaletteMaxResults);
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(), better);
  best_.assign(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep));
  scored_ = true;
}

std::vector<PaletteItem> PaletteSearch::results(std::string_view query, std::span<const PaletteSession> sessions,
                                                const Data& data, std::uint64_t version, const EntryIndex* index) {
  const Entry* first = data.entries.empty() ? nullptr : data.entries.data();
  // A change made in place leaves the list's address and length as they were, so only version
  // reveals it. That includes last_opened and open_count, whose bonus is already part of the
  // scores in best_.
  if (!folded_ || version != version_ || first != first_ || count_ != data.entries.size()) {
    fold_entries(data);
    version_ = version;
    first_ = first;
    count_ = data.entries.size();
  }
  const std::u32string q = fold_search_query(trim(query));
  if (!scored_ || q != query_) {
    // Narrowing holds only when the new query extends the one scored last.
    if (scored_ && !(q.size() > query_.size() && q.starts_with(query_) && !query_.empty())) scored_ = false;
    // Set after the comparison with the old query and before score_entries, which reads query_.
    // Going from "ss" to "ssh" narrows; going back, or starting from an empty query, which records
    // no candidates, visits all texts.
    query_ = q;
    score_entries(data);
  }

  std::u32string scratch;
  // The other sources are few: scored every frame, as their names and states change.
  struct Hit {
    std::int32_t score;
    PaletteKind kind;
    std::size_t index;
  };
  std::vector<Hit> hits;
  auto score = [&](std::string_view text) { return fuzzy_score_folded(q, text, scratch); };

  for (std::size_t i = 0; i < sessions.size(); ++i) {
    // The prefix is scored with the name, so typing "aller" finds all the sessions.
    auto sc = score(fmt::format("Aller à : {}", sessions[i].name));
    // With an empty query every text scores 0 and these offsets set the order: sessions 6,
    // workspaces 3, entries without last_opened 0, commands -3. Opened entries range from 5 to 25
    // and can pass the sessions.
    if (sc) hits.push_back({*sc + 6, PaletteKind::Session, i});
  }
  for (std::size_t i = 0; i < data.workspaces.size(); ++i) {
    auto sc = score(fmt::format("Espace : {}", data.workspaces[i].name));
    if (sc) hits.push_back({*sc + 3, PaletteKind::Workspace, i});
  }
  for (const EntryHit& h : best_) hits.push_back({h.score, PaletteKind::Entry, h.index});
  const std::span<const Command> commands = palette_command_list();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    auto sc = score(command_info(commands[i]).label);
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
        out.push_back(PaletteItem{fmt::format("Aller à : {}", s.name), s.status, h.kind, s.id, {}, h.score,
                                  static_cast<std::uint8_t>(s.kind), {}});
        break;
      }
      case PaletteKind::Workspace: {
        const Workspace& w = data.workspaces[h.index];
        out.push_back(PaletteItem{fmt::format("Espace : {}", w.name), fmt::format("{} session(s)", w.tabs.size()),
                                  h.kind, h.index, {}, h.score, 255, database_glyph()});
        break;
      }
      case PaletteKind::Entry: {
        const Entry& e = data.entries[h.index];
        const std::string path = index ? entry_path_label(data, *index, e.id) : entry_path_label(data, e.id);
        out.push_back(PaletteItem{e.name, fmt::format("{} · {}", target_label(e), path), h.kind, e.id, {}, h.score,
                                  static_cast<std::uint8_t>(e.kind), {}});
        break;
      }
      case PaletteKind::Command: {
        const Command c = commands[h.index];
        out.push_back(PaletteItem{std::string(command_info(c).label), "Commande", h.kind, 0, c, h.score, 255,
                                  command_glyph_text(c)});
        break;
      }
    }
  }
  return out;
}

std::vector<PaletteItem> build_palette_results(std::string_view query, std::span<const PaletteSession> sessions,
                                               const Data& data) {
  // A new search has nothing folded, so it folds and scores whatever version it is given.
  PaletteSearch search;
  return search.results(query, sessions, data, 0);
}

std::size_t move_palette_selection(std::size_t selection, std::size_t count, bool up, bool down) {
  // An empty list must not reach count - 1, which would wrap to a huge value.
  const std::size_t last = count ? count - 1 : 0;
  if (down) selection = std::min(selection + 1, last);
  if (up && selection > 0) selection -= 1;
  // The list may have shrunk since the selection was made: 7 with 3 rows left becomes 2.
  return std::min(selection, last);
}

}  // namespace calv
