// Random data sets for round-trip tests: control characters and NUL, non-ASCII text, ids near
// 2^64, finite floats, optional members both ways, pane trees within the reader's depth.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "model/data.hpp"

namespace calv::testing {

// Builds whole data sets from random values, for comparing what was written with what is read
// back. data() assembles entries, settings, workspaces and interface state from the small
// generators at the top, which favour edge values. They share one rng_, so a result depends on the
// seed and on the order of calls, and a new draw shifts the ones after it. Values are drawn
// independently: ids may repeat and links need not name an existing entry. A member added to the
// model must be added here too, or it keeps its default.
class RandomData {
 public:
  explicit RandomData(std::uint64_t seed) : rng_(seed) {}

  // A quarter of the draws lies in 0 to 9, a quarter within 2 of the maximum, and the rest
  // anywhere. Uniform draws alone would hardly ever reach the ends.
  std::uint64_t u64() {
    switch (pick(4)) {
      case 0: return pick(10);
      case 1: return UINT64_MAX - pick(3);
      default: return rng_();
    }
  }
  // The same split with signed edges: -2 to 2, then one of the two extremes, then any bit pattern.
  std::int64_t i64() {
    switch (pick(4)) {
      case 0: return static_cast<std::int64_t>(pick(5)) - 2;
      case 1: return pick(2) ? INT64_MIN : INT64_MAX;
      default: return static_cast<std::int64_t>(rng_());
    }
  }
  bool coin() { return pick(2) == 1; }
  // Gives 0 to n - 1. For n = 0, where the remainder would divide by zero, it gives 0 and draws
  // nothing.
  std::uint64_t pick(std::uint64_t n) { return n ? rng_() % n : 0; }
  template <typename T>
  T uint() {
    // The cast keeps the low bits, so edge values stay edges in narrower types: UINT64_MAX - 2
    // becomes 253 in 8 bits and 65533 in 16.
    return static_cast<T>(u64());
  }
  float f32() {
    for (;;) {
      std::uint32_t bits = static_cast<std::uint32_t>(rng_());
      float f;
      static_assert(sizeof f == sizeof bits);
      // Random bits also reach subnormals and very large magnitudes, which a draw from a plain
      // range would hardly give.
      std::memcpy(&f, &bits, sizeof f);
      // About a third of the values are replaced by everyday ones from 0.00 to 19.99.
      if (pick(3) == 0) f = static_cast<float>(pick(2000)) / 100.0f;
      // For an infinity or a NaN, f - f is NaN and the test fails, so the loop draws again. JSON
      // has no number for either.
      if (f - f == 0) return f;
    }
  }
  std::string text() {
    // Each piece is a complete UTF-8 sequence, so their concatenation is well-formed too. A lone
    // byte of a longer sequence would make texts that the reader refuses.
    static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\r", "\b", "\f", "\x01",
                                         "\x1f", "\x7f", "é", "€", "😀", "«", "\xEF\xBF\xBD", "{", "}", "[", ":",
                                         ","};
    std::string s;
    std::size_t n = pick(12);
    for (std::size_t i = 0; i < n; ++i) {
      if (pick(20) == 0) {
        // Appended as a C string, a NUL would end the piece at length zero and add nothing, so it
        // is pushed as a character.
        s.push_back('\0');
      } else {
        s.append(pieces[pick(sizeof pieces / sizeof pieces[0])]);
      }
    }
    return s;
  }
  template <typename T>
  std::optional<T> opt(T v) {
    // The caller draws v before the coin is tossed, so an absent value uses up random numbers as
    // well.
    return coin() ? std::optional<T>(v) : std::nullopt;
  }

  Entry entry() {
    Entry e;
    e.id = u64();
    e.parent = opt(u64());
    // This relies on the enumerators running from 0 to kEntryKindCount - 1 without gaps.
    e.kind = static_cast<EntryKind>(pick(kEntryKindCount));
    e.name = text();
    e.host = text();
    e.port = uint<std::uint16_t>();
    e.url = text();
    e.command = text();
    e.username = text();
    e.password = SecretString(text());
    e.domain = text();
    e.key_file = text();
    e.key_passphrase = SecretString(text());
    e.credential_id = opt(u64());
    // Counting down calls pick once, in the initialiser. Counting up to pick(4) in the condition
    // would draw a new limit at each step.
    for (std::size_t i = pick(4); i > 0; --i) e.tags.push_back(text());
    e.notes = text();
    e.favorite = coin();
    e.fullscreen = coin();
    e.created = i64();
    e.modified = i64();
    e.last_opened = opt(i64());
    e.open_count = uint<std::uint32_t>();
    e.source_key = text();
    e.rdp_gateway = text();
    e.rdp_admin = coin();
    e.rdp_display = uint<std::uint8_t>();
    e.rdp_width = uint<std::uint16_t>();
    e.rdp_height = uint<std::uint16_t>();
    e.ssh_jump = text();
    e.ssh_forwards = text();
    e.extra_args = text();
    e.mac = text();
    e.sensitivity = uint<std::uint8_t>();
    e.vault_id = opt(u64());
    e.vault_ref = text();
    e.order = uint<std::uint32_t>();
    return e;
  }

  Target target() {
    Target t;
    t.id = u64();
    t.kind = static_cast<TargetKind>(pick(kTargetKindCount));
    t.name = text();
    t.url = text();
    t.user = text();
    t.secret = SecretString(text());
    t.region = text();
    t.password = SecretString(text());
    t.allow_plain = coin();
    t.schedule = uint<std::uint8_t>();
    t.keep = uint<std::uint32_t>();
    t.last = i64();
    t.last_msg = text();
    t.last_ok = coin();
    t.program = text();
    return t;
  }

  VaultConn vault() {
    VaultConn v;
    v.id = u64();
    v.kind = static_cast<VaultKind>(pick(kVaultKindCount));
    v.name = text();
    v.url = text();
    v.method = text();
    v.mount = text();
    v.user = text();
    v.secret = SecretString(text());
    v.password = SecretString(text());
    v.minutes = uint<std::uint32_t>();
    v.program = text();
    return v;
  }

  Settings settings() {
    Settings s;
    s.dark = coin();
    s.auto_lock_on_idle = coin();
    s.auto_lock_minutes = uint<std::uint32_t>();
    s.clipboard_clear_seconds = uint<std::uint32_t>();
    s.view_password_seconds = uint<std::uint32_t>();
    s.copy_password_on_open = coin();
    s.ssh_client = text();
    s.vnc_viewer = text();
    s.rustdesk_path = text();
    s.ai_enabled = coin();
    s.close_minimizes = coin();
    s.close_to_tray = coin();
    s.connect_timeout_ms = u64();
    // Can be any finite float, even negative or huge: the settings are not held to usable values.
    s.term_font_size = f32();
    s.default_credential_id = opt(u64());
    s.rdp_clipboard = coin();
    s.rdp_drives = coin();
    s.rdp_cert_warning = coin();
    s.ask_missing_credentials = coin();
    s.ribbon_collapsed = coin();
    s.show_status_bar = coin();
    s.show_tabs = coin();
    s.session_bar = uint<std::uint8_t>();
    s.pane_headers = coin();
    s.ui_scale = f32();
    s.fullscreen_bar = coin();
    s.reopen_sessions = coin();
    s.term_log = coin();
    s.term_log_dir = text();
    s.monitor = coin();
    s.monitor_minutes = uint<std::uint32_t>();
    s.log_keep_days = uint<std::uint32_t>();
    s.files_keep_days = uint<std::uint32_t>();
    s.files_max_mb = uint<std::uint32_t>();
    s.log_syslog = coin();
    s.ai_confirm_clients = coin();
    s.lock_on_sleep = coin();
    s.record_mode = uint<std::uint8_t>();
    s.record_interval_s = uint<std::uint32_t>();
    for (std::size_t i = pick(3); i > 0; --i) s.vaults.push_back(vault());
    s.activity_log = coin();
    s.record_sensitive = coin();
    s.ai_allow_passwords = coin();
    s.ai_allow_sensitive = coin();
    for (std::size_t i = pick(3); i > 0; --i) s.backup_targets.push_back(target());
    return s;
  }

  // A tree at most `max_depth` nodes deep.
  Layout layout(std::size_t max_depth) {
    // Deep along one path only, so that the tree stays small.
    if (max_depth <= 1 || pick(12) == 0) return Layout::leaf(opt(u64()));
    Layout deep = layout(max_depth - 1);
    // The side tree has at most 3 levels and so at most 7 nodes. Together with the split itself, a
    // level adds at most 8, which limits a tree of depth 124 to 985 nodes; two deep calls could
    // double it at each level.
    Layout side = pick(3) == 0 ? layout(std::min<std::size_t>(max_depth - 1, 3)) : Layout::leaf(opt(u64()));
    // Without the swap the deep path would run down the first child only.
    if (coin()) std::swap(deep, side);
    return Layout::split(coin(), f32(), std::move(deep), std::move(side));
  }

  Workspace workspace(std::size_t max_depth) {
    Workspace w;
    w.name = text();
    for (std::size_t i = pick(4); i > 0; --i) w.tabs.push_back(u64());
    // The layout may be absent. Otherwise about half of the trees are held to 6 levels and the
    // rest may use the full depth.
    if (coin()) w.layout = layout(pick(2) ? max_depth : 6);
    w.active = opt(u64());
    w.created = i64();
    return w;
  }

  Data data() {
    Data d;
    for (std::size_t i = pick(6); i > 0; --i) d.entries.push_back(entry());
    d.next_id = u64();
    for (std::size_t i = pick(5); i > 0; --i) d.log.push_back(LogLine{i64(), text(), coin()});
    d.settings = settings();
    // The list puts these workspaces one nesting level deeper than last_session, hence 124 here
    // and 125 there. Both have to stay within the reader's nesting limit.
    for (std::size_t i = pick(3); i > 0; --i) d.workspaces.push_back(workspace(124));
    if (coin()) d.last_session = workspace(125);
    // u64() often repeats its small and near-maximum values, so the set can end up smaller than
    // the number of draws.
    for (std::size_t i = pick(5); i > 0; --i) d.ui.expanded.insert(u64());
    d.ui.selected = opt(u64());
    d.ui.nav = uint<std::uint8_t>();
    d.ui.hide_nav = coin();
    d.ui.ribbon = uint<std::uint8_t>();
    if (coin()) d.ui.quick_kind = static_cast<EntryKind>(pick(kEntryKindCount));
    // The right side of an assignment is evaluated first since C++17, so the value is drawn before
    // its key. A repeated key overwrites the earlier value.
    for (std::size_t i = pick(4); i > 0; --i) d.ui.import_paths[text()] = text();
    d.ui.transfer_path = text();
    for (std::size_t i = pick(4); i > 0; --i) d.ui.sftp_dirs[u64()] = text();
    return d;
  }

 private:
  std::mt19937_64 rng_;
};

}  // namespace calv::testing
