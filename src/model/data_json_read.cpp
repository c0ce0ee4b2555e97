// Readers of the payload and its records, straight from the text into the records.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "model/data_json.hpp"
#include "model/json_reader.hpp"

namespace calv {
namespace {

using json::Reader;
using json::StructInfo;

// A name's position is the case number in read_entry: "kind" stands at 2 and is read by case 2.
// Inserting or moving a name without renumbering the switch would store values in the wrong
// fields.
constexpr std::array<std::string_view, 36> kEntryFields = {
    "id",          "parent",       "kind",        "name",        "host",       "port",
    "url",         "command",      "username",    "password",    "domain",     "key_file",
    "key_passphrase", "credential_id", "tags",    "notes",       "favorite",   "fullscreen",
    "created",     "modified",     "last_opened", "open_count",  "source_key", "rdp_gateway",
    "rdp_admin",   "rdp_display",  "rdp_width",   "rdp_height",  "ssh_jump",   "ssh_forwards",
    "extra_args",  "mac",          "sensitivity", "vault_id",    "vault_ref",  "order"};
constexpr StructInfo kEntryInfo{"struct Entry", kEntryFields};

constexpr std::array<std::string_view, 15> kTargetFields = {
    "id",     "kind",     "name",     "url",  "user",     "secret",  "region", "password",
    "allow_plain", "schedule", "keep", "last", "last_msg", "last_ok", "program"};
constexpr StructInfo kTargetInfo{"struct Target", kTargetFields};

constexpr std::array<std::string_view, 11> kVaultFields = {"id",   "kind",   "name",     "url",
                                                           "method", "mount", "user",   "secret",
                                                           "password", "minutes", "program"};
constexpr StructInfo kVaultInfo{"struct VaultConn", kVaultFields};

// The same pairing by position holds with read_settings, where the two lists sit at 39 ("vaults")
// and 44 ("backup_targets"). Names added at the end leave the existing case numbers alone.
constexpr std::array<std::string_view, 45> kSettingsFields = {
    "dark",
    "auto_lock_on_idle",
    "auto_lock_minutes",
    "clipboard_clear_seconds",
    "view_password_seconds",
    "copy_password_on_open",
    "ssh_client",
    "vnc_viewer",
    "rustdesk_path",
    "ai_enabled",
    "close_minimizes",
    "close_to_tray",
    "connect_timeout_ms",
    "term_font_size",
    "default_credential_id",
    "rdp_clipboard",
    "rdp_drives",
    "rdp_cert_warning",
    "ask_missing_credentials",
    "ribbon_collapsed",
    "show_status_bar",
    "show_tabs",
    "session_bar",
    "pane_headers",
    "ui_scale",
    "fullscreen_bar",
    "reopen_sessions",
    "term_log",
    "term_log_dir",
    "monitor",
    "monitor_minutes",
    "log_keep_days",
    "files_keep_days",
    "files_max_mb",
    "log_syslog",
    "ai_confirm_clients",
    "lock_on_sleep",
    "record_mode",
    "record_interval_s",
    "vaults",
    "activity_log",
    "record_sensitive",
    "ai_allow_passwords",
    "ai_allow_sensitive",
    "backup_targets"};
constexpr StructInfo kSettingsInfo{"struct Settings", kSettingsFields};

constexpr std::array<std::string_view, 3> kLogLineFields = {"time", "text", "ai"};
constexpr StructInfo kLogLineInfo{"struct LogLine", kLogLineFields, 2, "struct LogLine with 3 elements"};

constexpr std::array<std::string_view, 9> kUiFields = {"expanded",   "selected",     "nav",
                                                       "hide_nav",   "ribbon",       "quick_kind",
                                                       "import_paths", "transfer_path", "sftp_dirs"};
constexpr StructInfo kUiInfo{"struct UiState", kUiFields};

constexpr std::array<std::string_view, 5> kWorkspaceFields = {"name", "tabs", "layout", "active", "created"};
constexpr StructInfo kWorkspaceInfo{"struct Workspace", kWorkspaceFields};

constexpr std::array<std::string_view, 7> kDataFields = {"entries",    "next_id",      "log", "settings",
                                                         "workspaces", "last_session", "ui"};
constexpr StructInfo kDataInfo{"struct Data", kDataFields};

// The order gives the variant numbers that the node readers test: 0 is a leaf, 1 is a split.
constexpr std::array<std::string_view, 2> kLayoutNames = {"Leaf", "Split"};
constexpr std::string_view kLayoutExpect = "internally tagged enum Layout";
// This is both the order of the elements after the tag in the array form and the order of the bits
// in read_node's mask. Each index is one less than the same name's index in kNodeFields.
constexpr std::array<std::string_view, 4> kSplitFields = {"vertical", "ratio", "a", "b"};

// ---------------------------------------------------------------- small value readers

void read_opt_u64(Reader& r, std::optional<std::uint64_t>& out) {
  // A null clears the field, so an absent link stays distinct from a link to id 0.
  if (r.read_null()) {
    out.reset();
  } else {
    out = r.read_u64();
  }
}

void read_opt_i64(Reader& r, std::optional<std::int64_t>& out) {
  if (r.read_null()) {
    out.reset();
  } else {
    out = r.read_i64();
  }
}

// The name's position in entry_kind_names() becomes the enum value, so that list has to keep the
// numeric order of EntryKind.
EntryKind read_entry_kind(Reader& r) { return static_cast<EntryKind>(r.read_unit_enum(entry_kind_names())); }

// ---------------------------------------------------------------- records

void read_entry(Reader& r, Entry& e) {
  // The callback gets the index of the member found and must consume exactly that member's value.
  // A member missing from the text triggers no case, so its field keeps the value that the
  // caller's record started with.
  r.read_struct(kEntryInfo, [&](std::size_t k) {
    switch (k) {
      case 0: e.id = r.read_u64(); break;
      case 1: read_opt_u64(r, e.parent); break;
      case 2: e.kind = read_entry_kind(r); break;
      case 3: r.read_string(e.name); break;
      case 4: r.read_string(e.host); break;
      case 5: e.port = r.read_u16(); break;
      case 6: r.read_string(e.url); break;
      case 7: r.read_string(e.command); break;
      case 8: r.read_string(e.username); break;
      case 9: r.read_string(e.password); break;
      case 10: r.read_string(e.domain); break;
      case 11: r.read_string(e.key_file); break;
      case 12: r.read_string(e.key_passphrase); break;
      case 13: read_opt_u64(r, e.credential_id); break;
      case 14:
        // Cleared first, so that the tags read replace those the record may already hold instead
        // of being added to them.
        e.tags.clear();
        r.read_seq("a sequence", [&] { r.read_string(e.tags.emplace_back()); });
        break;
      case 15: r.read_string(e.notes); break;
      case 16: e.favorite = r.read_bool(); break;
      case 17: e.fullscreen = r.read_bool(); break;
      case 18: e.created = r.read_i64(); break;
      case 19: e.modified = r.read_i64(); break;
      case 20: read_opt_i64(r, e.last_opened); break;
      case 21: e.open_count = r.read_u32(); break;
      case 22: r.read_string(e.source_key); break;
      case 23: r.read_string(e.rdp_gateway); break;
      case 24: e.rdp_admin = r.read_bool(); break;
      case 25: e.rdp_display = r.read_u8(); break;
      case 26: e.rdp_width = r.read_u16(); break;
      case 27: e.rdp_height = r.read_u16(); break;
      case 28: r.read_string(e.ssh_jump); break;
      case 29: r.read_string(e.ssh_forwards); break;
      case 30: r.read_string(e.extra_args); break;
      case 31: r.read_string(e.mac); break;
      case 32: e.sensitivity = r.read_u8(); break;
      case 33: read_opt_u64(r, e.vault_id); break;
      case 34: r.read_string(e.vault_ref); break;
      case 35: e.order = r.read_u32(); break;
    }
  });
}

void read_target(Reader& r, Target& t) {
  r.read_struct(kTargetInfo, [&](std::size_t k) {
    switch (k) {
      case 0: t.id = r.read_u64(); break;
      // As with entry kinds, the cast needs target_kind_names() to follow the numbering of
      // TargetKind.
      case 1: t.kind = static_cast<TargetKind>(r.read_unit_enum(target_kind_names())); break;
      case 2: r.read_string(t.name); break;
      case 3: r.read_string(t.url); break;
      case 4: r.read_string(t.user); break;
      case 5: r.read_string(t.secret); break;
      case 6: r.read_string(t.region); break;
      case 7: r.read_string(t.password); break;
      case 8: t.allow_plain = r.read_bool(); break;
      // The byte is stored without a range check, because schedule values from 4 to 255 are to be
      // kept and act as on demand.
      case 9: t.schedule = r.read_u8(); break;
      case 10: t.keep = r.read_u32(); break;
      case 11: t.last = r.read_i64(); break;
      case 12: r.read_string(t.last_msg); break;
      case 13: t.last_ok = r.read_bool(); break;
      case 14: r.read_string(t.program); break;
    }
  });
}

void read_vault(Reader& r, VaultConn& v) {
  r.read_struct(kVaultInfo, [&](std::size_t k) {
    switch (k) {
      case 0: v.id = r.read_u64(); break;
      case 1: v.kind = static_cast<VaultKind>(r.read_unit_enum(vault_kind_names())); break;
      case 2: r.read_string(v.name); break;
      case 3: r.read_string(v.url); break;
      case 4: r.read_string(v.method); break;
      case 5: r.read_string(v.mount); break;
      case 6: r.read_string(v.user); break;
      case 7: r.read_string(v.secret); break;
      case 8: r.read_string(v.password); break;
      case 9: v.minutes = r.read_u32(); break;
      case 10: r.read_string(v.program); break;
    }
  });
}

void read_settings(Reader& r, Settings& s) {
  r.read_struct(kSettingsInfo, [&](std::size_t k) {
    switch (k) {
      case 0: s.dark = r.read_bool(); break;
      case 1: s.auto_lock_on_idle = r.read_bool(); break;
      case 2: s.auto_lock_minutes = r.read_u32(); break;
      case 3: s.clipboard_clear_seconds = r.read_u32(); break;
      case 4: s.view_password_seconds = r.read_u32(); break;
      case 5: s.copy_password_on_open = r.read_bool(); break;
      case 6: r.read_string(s.ssh_client); break;
      case 7: r.read_string(s.vnc_viewer); break;
      case 8: r.read_string(s.rustdesk_path); break;
      case 9: s.ai_enabled = r.read_bool(); break;
      case 10: s.close_minimizes = r.read_bool(); break;
      case 11: s.close_to_tray = r.read_bool(); break;
      case 12: s.connect_timeout_ms = r.read_u64(); break;
      case 13: s.term_font_size = r.read_f32(); break;
      case 14: read_opt_u64(r, s.default_credential_id); break;
      case 15: s.rdp_clipboard = r.read_bool(); break;
      case 16: s.rdp_drives = r.read_bool(); break;
      case 17: s.rdp_cert_warning = r.read_bool(); break;
      case 18: s.ask_missing_credentials = r.read_bool(); break;
      case 19: s.ribbon_collapsed = r.read_bool(); break;
      case 20: s.show_status_bar = r.read_bool(); break;
      case 21: s.show_tabs = r.read_bool(); break;
      case 22: s.session_bar = r.read_u8(); break;
      case 23: s.pane_headers = r.read_bool(); break;
      case 24: s.ui_scale = r.read_f32(); break;
      case 25: s.fullscreen_bar = r.read_bool(); break;
      case 26: s.reopen_sessions = r.read_bool(); break;
      case 27: s.term_log = r.read_bool(); break;
      case 28: r.read_string(s.term_log_dir); break;
      case 29: s.monitor = r.read_bool(); break;
      case 30: s.monitor_minutes = r.read_u32(); break;
      // Taken as stored, 0 included; prune_log counts 0 as one day when it uses the value.
      case 31: s.log_keep_days = r.read_u32(); break;
      case 32: s.files_keep_days = r.read_u32(); break;
      case 33: s.files_max_mb = r.read_u32(); break;
      case 34: s.log_syslog = r.read_bool(); break;
      case 35: s.ai_confirm_clients = r.read_bool(); break;
      case 36: s.lock_on_sleep = r.read_bool(); break;
      case 37: s.record_mode = r.read_u8(); break;
      case 38: s.record_interval_s = r.read_u32(); break;
      case 39:
        s.vaults.clear();
        // Each connection is created in the vector and then filled in place. A fault midway leaves
        // a half-read element behind, which does not reach the caller because a failed parse
        // returns no records.
        r.read_seq("a sequence", [&] { read_vault(r, s.vaults.emplace_back()); });
        break;
      case 40: s.activity_log = r.read_bool(); break;
      case 41: s.record_sensitive = r.read_bool(); break;
      case 42: s.ai_allow_passwords = r.read_bool(); break;
      case 43: s.ai_allow_sensitive = r.read_bool(); break;
      case 44:
        s.backup_targets.clear();
        r.read_seq("a sequence", [&] { read_target(r, s.backup_targets.emplace_back()); });
        break;
    }
  });
}

void read_log_line(Reader& r, LogLine& l) {
  r.read_struct(kLogLineInfo, [&](std::size_t k) {
    switch (k) {
      case 0: l.time = r.read_i64(); break;
      case 1: r.read_string(l.text); break;
      case 2: l.ai = r.read_bool(); break;
    }
  });
}

// ---------------------------------------------------------------- pane trees
//
// A pane tree node is internally tagged: its variant name stands in the member "t", which may
// come anywhere among the members. A node is read in two passes over its text.
//
// The first pass checks the node as a whole read would: the syntax, strings and nesting of
// the members that are fields of its variant (a child node being checked the same way), while
// every other member is skipped as an unknown member is anywhere, so its contents count
// towards no nesting limit and its numbers are never taken. The tag of the tree's root is read
// in place; a field met before the tag is checked once the tag tells that it is one.
//
// The second pass reads the variant's fields from their places. Its faults (a child's tag
// among them) keep no place of their own: the enclosing record places them.

// The names that are a field of one of the variants: the leaf's, then the split's.
constexpr std::array<std::string_view, 5> kNodeFields = {"entry", "vertical", "ratio", "a", "b"};

// True when both sides are the leaf or both are the split: field 0 ("entry") goes with variant 0,
// fields 1 to 4 with variant 1. For "a" (3), field_of(1, 3) compares false with false and holds,
// while field_of(0, 3) compares true with false and does not.
bool field_of(std::size_t variant, std::size_t field) { return (variant == 0) == (field == 0); }

void check_node(Reader& r, bool root);

// A field's value in the first pass; a split's child is a node.
void check_field(Reader& r, std::size_t field) {
  // Indices 3 and 4 are "a" and "b". A child that does not open with a bracket is checked here as
  // a plain value, and its wrong type is reported later by read_child.
  if (field >= 3) {
    const int c = r.skip_ws();
    if (c == '{' || c == '[') return check_node(r, false);
  }
  r.check_value(false);
}

// The first pass, at the node's opening bracket.
void check_node(Reader& r, bool root) {
  // Remembered because the two forms, array and object, are walked and closed by different reader
  // calls.
  const int open = r.peek();
  r.enter();
  r.eat();
  bool first = true;
  // Stays empty until a tag names a known variant. For a child it may stay empty to the end, since
  // an unknown or non-text tag is not refused in this pass.
  std::optional<std::size_t> variant;
  // The tag in place: the root's is read and its faults placed; a child's only tells the
  // variant when it names one.
  auto tag = [&]() -> std::optional<std::size_t> {
    if (root) return r.read_variant_identifier(kLayoutNames);
    if (r.skip_ws() != '"') {
      r.check_value(false);
      return std::nullopt;
    }
    std::string name;
    r.read_string(name);
    for (std::size_t k = 0; k < kLayoutNames.size(); ++k)
      if (kLayoutNames[k] == name) return k;
    return std::nullopt;
  };
  if (open == '[') {
    if (!r.next_element(first)) {
      // An empty array as a child passes here; scan_node refuses it when the child is read.
      if (root) json::throw_missing_field("t");
    } else {
      variant = tag();
      // Elements beyond the variant's fields, and all of them after a tag that names none,
      // are checked as kept values.
      for (std::size_t k = 0; r.next_element(first); ++k) {
        // k counts the elements after the tag. In ["Split", true, 0.5, A, B] the children A and B
        // have k 2 and 3, and k + 1 turns these into "a" (3) and "b" (4) of kNodeFields. An empty
        // variant compares unequal to 1, so an unnamed tag sends the elements to the plain check.
        if (variant == 1u && k >= 2 && k < 4) {
          check_field(r, k + 1);
        } else {
          r.check_value(false);
        }
      }
    }
  } else {
    bool tag_seen = false;
    std::vector<std::pair<std::size_t, std::size_t>> pending;  // fields met before the tag
    while (r.next_key(first)) {
      std::string_view key = r.read_key();
      std::size_t f = 0;
      while (f < kNodeFields.size() && kNodeFields[f] != key) ++f;
      if (key == "t") {
        if (tag_seen) {
          // A second tag in a child is checked as an ordinary value and does not replace the
          // first; scan_node reports the repetition in the second pass.
          if (root) json::throw_duplicate_field("t");
          r.object_colon();
          r.check_value(false);
          continue;
        }
        tag_seen = true;
        r.object_colon();
        variant = tag();
        if (variant) {
          // In {"a": X, "t": "Split"} the field "a" was skipped and put aside before the variant
          // was known. Once the tag is read, the reader jumps back to X, checks it as a child, and
          // returns to this place to go on after the tag.
          const std::size_t back = r.index();
          for (auto [pf, at] : pending) {
            // A field of the other variant, such as "entry" in a split, has been skipped once
            // already and needs no further check.
            if (!field_of(*variant, pf)) continue;
            r.seek(at);
            check_field(r, pf);
          }
          r.seek(back);
          // Emptied so that the loop after the last member does not check the same fields again.
          pending.clear();
        }
        continue;
      }
      r.object_colon();
      if (f == kNodeFields.size() || (variant && !field_of(*variant, f))) {
        r.ignore_value();
      } else if (variant) {
        check_field(r, f);
      } else {
        // The index is taken after the colon and before the skip, so it marks the start of the
        // value, where a later seek has to land.
        pending.emplace_back(f, r.index());
        r.ignore_value();
      }
    }
    // A child without a tag is let through here and refused by scan_node.
    if (root && !tag_seen) json::throw_missing_field("t");
    // No variant named: the node is refused in the second pass; until then its fields are
    // checked as kept values.
    const std::size_t back = r.index();
    for (auto [pf, at] : pending) {
      r.seek(at);
      check_field(r, pf);
    }
    r.seek(back);
  }
  r.leave();
  if (open == '[') {
    r.end_seq();
  } else {
    r.end_map();
  }
}

// Holds a place in the text, not a value, so it is of use only with the reader that produced it.
struct NodeMember {
  std::uint8_t field;  // index in kNodeFields; positional form: unused
  std::size_t at;      // where the value starts
};

// A flat list of one node's members, with children left unread. read_child scans a child in turn
// when its parent asks for it, so the tree is built from the top down without a second structure
// for the whole of it.
struct Node {
  std::size_t variant = 0;
  bool positional = false;          // array form: the members are the elements after the tag
  std::vector<NodeMember> members;  // in text order
};

// The members of a node the first pass has checked, at its opening bracket.
Node scan_node(Reader& r) {
  Node n;
  const int open = r.peek();
  r.enter();
  r.eat();
  bool first = true;
  std::optional<std::size_t> tag;
  if (open == '[') {
    n.positional = true;
    // Unlike check_node, this scan makes no exception for children: the tag must be there, be
    // unique and name a known variant.
    if (!r.next_element(first)) json::throw_missing_field("t");
    tag = r.read_variant_identifier(kLayoutNames);
    while (r.next_element(first)) {
      // The 0 is a filler: in the array form, the element's position in the list tells which field
      // it is.
      n.members.push_back({0, r.index()});
      r.ignore_value();
    }
  } else {
    while (r.next_key(first)) {
      std::string_view key = r.read_key();
      if (key == "t") {
        if (tag) json::throw_duplicate_field("t");
        r.object_colon();
        tag = r.read_variant_identifier(kLayoutNames);
        continue;
      }
      std::size_t f = 0;
      while (f < kNodeFields.size() && kNodeFields[f] != key) ++f;
      r.object_colon();
      // Members of either variant are recorded without looking at the tag, which may not have been
      // met yet; read_node passes over those that do not belong.
      if (f < kNodeFields.size()) n.members.push_back({static_cast<std::uint8_t>(f), r.index()});
      r.ignore_value();
    }
    if (!tag) json::throw_missing_field("t");
  }
  // The tag holds a value on both paths, because a missing one has thrown before this point.
  n.variant = *tag;
  r.leave();
  if (open == '[') {
    r.end_seq();
  } else {
    r.end_map();
  }
  return n;
}

// Counts exclude the tag. ["Leaf", null, 5] has two elements after it where one is expected, so
// the fault reports length 2 against "1 element in sequence".
void no_more_elements(std::size_t total, std::size_t expected) {
  if (total > expected)
    json::throw_invalid_length(total, expected == 1 ? std::string("1 element in sequence")
                                                    : std::to_string(expected) + " elements in sequence");
}

// Declared ahead because read_node and read_child call each other, one level of the tree per
// round.
Layout read_node(Reader& r, const Node& n);

// A child of a split, at its value.
Layout read_child(Reader& r) {
  const int c = r.skip_ws();
  // scan_node takes the current character for an opening bracket, so other values, null included,
  // must be turned away before it is called.
  if (c != '{' && c != '[') r.peek_invalid_type(kLayoutExpect);
  Node n = scan_node(r);
  return read_node(r, n);
}

// The second pass: the variant's fields, read at the node's nesting level.
Layout read_node(Reader& r, const Node& n) {
  r.enter();  // the level the first pass counted already
  if (n.variant == 0) {
    Layout::Leaf leaf;
    if (n.positional) {
      // The forms differ here: ["Leaf"] is refused for its length, while {"t": "Leaf"} is accepted
      // and keeps the default entry of a new leaf.
      if (n.members.empty()) json::throw_invalid_length(0, "struct variant Layout::Leaf with 1 element");
      r.seek(n.members[0].at);
      read_opt_u64(r, leaf.entry);
      no_more_elements(n.members.size(), 1);
    } else {
      bool seen = false;
      for (const NodeMember& m : n.members) {
        // The split's fields are passed over in a leaf, even when repeated, like members of
        // unknown name.
        if (m.field != 0) continue;
        if (seen) json::throw_duplicate_field("entry");
        seen = true;
        r.seek(m.at);
        read_opt_u64(r, leaf.entry);
      }
    }
    r.leave();
    return Layout(std::move(leaf));
  }
  bool vertical = false;
  float ratio = 0;
  // Optional because the children may come in either order in the object form, and so that no
  // placeholder tree is needed until they are read.
  std::optional<Layout> a, b;
  auto field = [&](std::size_t f, std::size_t at) {
    // Fields are reached by their recorded place. Reading a child moves the reader around inside
    // that child's text, so the position left by the previous field cannot be relied on.
    r.seek(at);
    switch (f) {
      case 0: vertical = r.read_bool(); break;
      case 1: ratio = r.read_f32(); break;
      case 2: a = read_child(r); break;
      case 3: b = read_child(r); break;
    }
  };
  if (n.positional) {
    constexpr std::string_view kExp = "struct variant Layout::Split with 4 elements";
    for (std::size_t k = 0; k < kSplitFields.size(); ++k) {
      // ["Split", true, 0.5, A] has three elements after the tag: the loop reads k 0 to 2, then
      // fails at k = 3 and reports length 3.
      if (k >= n.members.size()) json::throw_invalid_length(k, kExp);
      field(k, n.members[k].at);
    }
    no_more_elements(n.members.size(), kSplitFields.size());
  } else {
    unsigned seen = 0;
    for (const NodeMember& m : n.members) {
      if (m.field == 0) continue;
      // "ratio" is 2 in kNodeFields and becomes 1 here, its index in kSplitFields. Field 0 has to
      // be passed over first, as it would wrap around below zero.
      const std::size_t f = m.field - 1u;
      // One bit per field: after "vertical" and "ratio" the mask is binary 0011, so another
      // "ratio" finds bit 1 set and is refused before its value is read.
      if (seen & (1u << f)) json::throw_duplicate_field(kSplitFields[f]);
      seen |= 1u << f;
      field(f, m.at);
    }
    // Names the first absent field in declaration order, whatever the order in the text. Getting
    // past this loop means that the mask is binary 1111.
    for (std::size_t f = 0; f < kSplitFields.size(); ++f)
      if (!(seen & (1u << f))) json::throw_missing_field(kSplitFields[f]);
  }
  r.leave();
  // Both children hold a value here: the array form has read four elements and the object form has
  // passed the check for missing fields.
  return Layout::split(vertical, ratio, std::move(*a), std::move(*b));
}

// The root node of a workspace's tree. The faults of the first pass are placed where they
// are found (a missing or second tag after what the node had consumed); those of the second
// pass are placed after the node by the workspace reader.
Layout read_layout(Reader& r) {
  const int c = r.skip_ws();
  // A negative character means the end of the text, which is reported as such and not as a value
  // of the wrong type.
  if (c < 0) r.peek_error(json::Code::EofWhileParsingValue);
  if (c != '{' && c != '[') r.peek_invalid_type(kLayoutExpect);
  // Marks the opening bracket, to which the second pass returns once the whole node has been
  // checked.
  const std::size_t start = r.index();
  try {
    check_node(r, true);
  } catch (json::Error& e) {
    // A fault that already has its place goes on unchanged; placing it again would lose the spot
    // where it was found.
    if (!e.positioned) {
      r.settle_after_failure(c == '[' ? ']' : '}');
      r.fix(e);
    }
    throw;
  }
  const std::size_t end = r.index();
  try {
    // Lives to the end of the try block, so it is destroyed before the handler below runs and
    // before the workspace reader sees the fault.
    Reader::Unplaced unplaced(r);
    r.seek(start);
    Node n = scan_node(r);
    Layout l = read_node(r, n);
    // The second pass leaves the reader at the last field it visited. Without this jump, the next
    // workspace member would be looked for inside the tree.
    r.seek(end);
    return l;
  } catch (json::Error&) {
    // Moves past the node on failure too, so that the place added by the enclosing record falls
    // after the tree.
    r.seek(end);
    throw;
  }
}

void read_workspace(Reader& r, Workspace& ws) {
  r.read_struct(kWorkspaceInfo, [&](std::size_t k) {
    switch (k) {
      case 0: r.read_string(ws.name); break;
      case 1:
        ws.tabs.clear();
        r.read_seq("a sequence", [&] { ws.tabs.push_back(r.read_u64()); });
        break;
      case 2:
        // The layout is optional, and null is handled before read_layout, which accepts nothing
        // but an opening bracket.
        if (r.read_null()) {
          ws.layout.reset();
        } else {
          ws.layout = read_layout(r);
        }
        break;
      case 3: read_opt_u64(r, ws.active); break;
      case 4: ws.created = r.read_i64(); break;
    }
  });
}

void read_ui(Reader& r, UiState& u) {
  r.read_struct(kUiInfo, [&](std::size_t k) {
    switch (k) {
      case 0:
        u.expanded.clear();
        // Inserting into a set drops repeated ids and puts them in order, so the order in the text
        // does not matter.
        r.read_seq("a sequence", [&] { u.expanded.insert(r.read_u64()); });
        break;
      case 1: read_opt_u64(r, u.selected); break;
      case 2: u.nav = r.read_u8(); break;
      case 3: u.hide_nav = r.read_bool(); break;
      case 4: u.ribbon = r.read_u8(); break;
      case 5:
        if (r.read_null()) {
          u.quick_kind.reset();
        } else {
          u.quick_kind = read_entry_kind(r);
        }
        break;
      case 6:
        u.import_paths.clear();
        // The key is moved into the map, and the value is read straight into its slot. A key that
        // is already there leads to the same slot, not to a second one.
        r.read_map("a map", [&](std::string key) { r.read_string(u.import_paths[std::move(key)]); });
        break;
      case 7: r.read_string(u.transfer_path); break;
      case 8:
        u.sftp_dirs.clear();
        // JSON object keys are text, so the ids used as keys here need a reader that turns them
        // into numbers.
        r.read_u64_map("a map", [&](std::uint64_t key) { r.read_string(u.sftp_dirs[key]); });
        break;
    }
  });
}

void read_data(Reader& r, Data& d) {
  // id_mark has no member in the payload. A data set just read therefore starts with a scanned
  // count of 0, and the next id allocation has to take the whole entry list into account.
  r.read_struct(kDataInfo, [&](std::size_t k) {
    switch (k) {
      case 0:
        d.entries.clear();
        r.read_seq("a sequence", [&] { read_entry(r, d.entries.emplace_back()); });
        break;
      case 1: d.next_id = r.read_u64(); break;
      case 2:
        d.log.clear();
        r.read_seq("a sequence", [&] { read_log_line(r, d.log.emplace_back()); });
        break;
      case 3: read_settings(r, d.settings); break;
      case 4:
        d.workspaces.clear();
        r.read_seq("a sequence", [&] { read_workspace(r, d.workspaces.emplace_back()); });
        break;
      case 5:
        if (r.read_null()) {
          d.last_session.reset();
        } else {
          // emplace creates a fresh workspace before reading, so nothing of an earlier session can
          // remain in fields that the text leaves out.
          read_workspace(r, d.last_session.emplace());
        }
        break;
      case 6: read_ui(r, d.ui); break;
    }
  });
}

// Shared by the list parsers, which differ in the record type and its reader. The reference from
// emplace_back is used up before the next element is added, so growth of the vector cannot
// invalidate it.
template <typename T, typename F>
Result<std::vector<T>> read_list(std::string_view json, F&& one) {
  return json::read_whole<std::vector<T>>(json, [&](Reader& r) {
    std::vector<T> out;
    r.read_seq("a sequence", [&] { one(r, out.emplace_back()); });
    return out;
  });
}

}  // namespace

Result<Data> parse_data(std::string_view text) {
  // The record readers report faults by throwing; read_whole is where these become the Result that
  // callers get. Data is local to the callback, so a failure leaves no half-filled data set
  // behind.
  return json::read_whole<Data>(text, [](Reader& r) {
    Data d;
    read_data(r, d);
    return d;
  });
}

Result<Entry> parse_entry(std::string_view json) {
  // Goes through the same read_entry as the entries of a full payload, so a single entry follows
  // the same rules on names, defaults and repeats.
  return json::read_whole<Entry>(json, [](Reader& r) {
    Entry e;
    read_entry(r, e);
    return e;
  });
}

Result<std::vector<Entry>> parse_entry_list(std::string_view json) {
  return read_list<Entry>(json, [](Reader& r, Entry& e) { read_entry(r, e); });
}

Result<Target> parse_target(std::string_view json) {
  return json::read_whole<Target>(json, [](Reader& r) {
    Target t;
    read_target(r, t);
    return t;
  });
}

Result<std::vector<Target>> parse_target_list(std::string_view json) {
  return read_list<Target>(json, [](Reader& r, Target& t) { read_target(r, t); });
}

Result<VaultConn> parse_vault_conn(std::string_view json) {
  return json::read_whole<VaultConn>(json, [](Reader& r) {
    VaultConn v;
    read_vault(r, v);
    return v;
  });
}

Result<std::vector<VaultConn>> parse_vault_conn_list(std::string_view json) {
  return read_list<VaultConn>(json, [](Reader& r, VaultConn& v) { read_vault(r, v); });
}

}  // namespace calv
