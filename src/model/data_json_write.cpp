// Writers of the compact payload and of the indented entries export.
#include <string>

#include "model/data_json.hpp"
#include "model/json_writer.hpp"

namespace calv {
namespace {

using json::Writer;

// Members of one JSON object, compact (`"k":v,"k":v`) or laid out one per line with
// `indent + 2` spaces (`"k": v`), as an indented export shows them.
template <typename Buf, bool Pretty>
class Obj {
 public:
  // The opening brace is written at construction, but close() must be called by hand, as no
  // destructor writes the closing one. Only a reference to the writer is kept, so nested objects
  // share one output while each tracks its own commas.
  Obj(Writer<Buf>& w, std::size_t indent) : w_(w), indent_(indent) { w_.ch('{'); }
  Writer<Buf>& key(std::string_view name) {
    // The comma goes before a member rather than after it, so no caller has to know which member
    // is last. The returned writer stands just after the colon: exactly one value must be written
    // to it before the next key() call, or the text is no longer valid JSON.
    if (!first_) w_.ch(',');
    first_ = false;
    if constexpr (Pretty) {
      w_.ch('\n');
      w_.spaces(indent_ + 2);
    }
    w_.key(name, Pretty);
    return w_;
  }
  void close() {
    if constexpr (Pretty) {
      // An object without members stays {} on one line, even in the indented layout.
      if (!first_) {
        w_.ch('\n');
        w_.spaces(indent_);
      }
    }
    w_.ch('}');
  }

 private:
  Writer<Buf>& w_;
  std::size_t indent_;
  bool first_ = true;
};

// An absent value still yields a token, because the caller has already written the key. Zero comes
// out as 0 and stays distinct from null. In a call such as opt_u64(o.key("parent"), e.parent) the
// key is written while the arguments are evaluated, before this body runs.
template <typename Buf>
void opt_u64(Writer<Buf>& w, const std::optional<std::uint64_t>& v) {
  if (v) {
    w.u64(*v);
  } else {
    w.null();
  }
}

// Both layouts run through this one list of members, so a member added here shows up in the
// payload, in compact_json and in the export alike. indent is the column of the closing brace and
// counts only when Pretty is true. The password and the key passphrase are written as ordinary
// string values, so the output buffer holds them too.
template <typename Buf, bool Pretty = false>
void write_entry(Writer<Buf>& w, const Entry& e, std::size_t indent = 0) {
  Obj<Buf, Pretty> o(w, indent);
  o.key("id").u64(e.id);
  opt_u64(o.key("parent"), e.parent);
  o.key("kind").str(name(e.kind));
  o.key("name").str(e.name);
  o.key("host").str(e.host);
  o.key("port").u64(e.port);
  o.key("url").str(e.url);
  o.key("command").str(e.command);
  o.key("username").str(e.username);
  o.key("password").str(e.password.view());
  o.key("domain").str(e.domain);
  o.key("key_file").str(e.key_file);
  o.key("key_passphrase").str(e.key_passphrase.view());
  opt_u64(o.key("credential_id"), e.credential_id);
  {
    Writer<Buf>& t = o.key("tags");
    t.ch('[');
    // With indent 2, as the export passes it, each tag stands alone on a line after 6 spaces and
    // the closing bracket after 4, level with the tags key. An empty list stays [] in both
    // layouts.
    for (std::size_t k = 0; k < e.tags.size(); ++k) {
      if (k) t.ch(',');
      if constexpr (Pretty) {
        t.ch('\n');
        t.spaces(indent + 4);
      }
      t.str(e.tags[k]);
    }
    if constexpr (Pretty) {
      if (!e.tags.empty()) {
        t.ch('\n');
        t.spaces(indent + 2);
      }
    }
    t.ch(']');
  }
  o.key("notes").str(e.notes);
  o.key("favorite").boolean(e.favorite);
  o.key("fullscreen").boolean(e.fullscreen);
  o.key("created").i64(e.created);
  o.key("modified").i64(e.modified);
  {
    Writer<Buf>& t = o.key("last_opened");
    // Spelled out here because the time is written as a signed number, while opt_u64 takes
    // unsigned ones.
    if (e.last_opened) {
      t.i64(*e.last_opened);
    } else {
      t.null();
    }
  }
  o.key("open_count").u64(e.open_count);
  o.key("source_key").str(e.source_key);
  o.key("rdp_gateway").str(e.rdp_gateway);
  o.key("rdp_admin").boolean(e.rdp_admin);
  o.key("rdp_display").u64(e.rdp_display);
  o.key("rdp_width").u64(e.rdp_width);
  o.key("rdp_height").u64(e.rdp_height);
  o.key("ssh_jump").str(e.ssh_jump);
  o.key("ssh_forwards").str(e.ssh_forwards);
  o.key("extra_args").str(e.extra_args);
  o.key("mac").str(e.mac);
  o.key("sensitivity").u64(e.sensitivity);
  opt_u64(o.key("vault_id"), e.vault_id);
  o.key("vault_ref").str(e.vault_ref);
  o.key("order").u64(e.order);
  o.close();
}

template <typename Buf>
void write_target(Writer<Buf>& w, const Target& t) {
  Obj<Buf, false> o(w, 0);
  o.key("id").u64(t.id);
  o.key("kind").str(name(t.kind));
  o.key("name").str(t.name);
  o.key("url").str(t.url);
  o.key("user").str(t.user);
  o.key("secret").str(t.secret.view());
  o.key("region").str(t.region);
  o.key("password").str(t.password.view());
  o.key("allow_plain").boolean(t.allow_plain);
  o.key("schedule").u64(t.schedule);
  o.key("keep").u64(t.keep);
  o.key("last").i64(t.last);
  o.key("last_msg").str(t.last_msg);
  o.key("last_ok").boolean(t.last_ok);
  o.key("program").str(t.program);
  o.close();
}

template <typename Buf>
void write_vault(Writer<Buf>& w, const VaultConn& v) {
  Obj<Buf, false> o(w, 0);
  o.key("id").u64(v.id);
  o.key("kind").str(name(v.kind));
  o.key("name").str(v.name);
  o.key("url").str(v.url);
  o.key("method").str(v.method);
  o.key("mount").str(v.mount);
  o.key("user").str(v.user);
  o.key("secret").str(v.secret.view());
  o.key("password").str(v.password.view());
  o.key("minutes").u64(v.minutes);
  o.key("program").str(v.program);
  o.close();
}

template <typename Buf>
void write_settings(Writer<Buf>& w, const Settings& s) {
  Obj<Buf, false> o(w, 0);
  o.key("dark").boolean(s.dark);
  o.key("auto_lock_on_idle").boolean(s.auto_lock_on_idle);
  o.key("auto_lock_minutes").u64(s.auto_lock_minutes);
  o.key("clipboard_clear_seconds").u64(s.clipboard_clear_seconds);
  o.key("view_password_seconds").u64(s.view_password_seconds);
  o.key("copy_password_on_open").boolean(s.copy_password_on_open);
  o.key("ssh_client").str(s.ssh_client);
  o.key("vnc_viewer").str(s.vnc_viewer);
  o.key("rustdesk_path").str(s.rustdesk_path);
  o.key("ai_enabled").boolean(s.ai_enabled);
  o.key("close_minimizes").boolean(s.close_minimizes);
  o.key("close_to_tray").boolean(s.close_to_tray);
  o.key("connect_timeout_ms").u64(s.connect_timeout_ms);
  o.key("term_font_size").f32(s.term_font_size, 14.0f);
  opt_u64(o.key("default_credential_id"), s.default_credential_id);
  o.key("rdp_clipboard").boolean(s.rdp_clipboard);
  o.key("rdp_drives").boolean(s.rdp_drives);
  o.key("rdp_cert_warning").boolean(s.rdp_cert_warning);
  o.key("ask_missing_credentials").boolean(s.ask_missing_credentials);
  o.key("ribbon_collapsed").boolean(s.ribbon_collapsed);
  o.key("show_status_bar").boolean(s.show_status_bar);
  o.key("show_tabs").boolean(s.show_tabs);
  o.key("session_bar").u64(s.session_bar);
  o.key("pane_headers").boolean(s.pane_headers);
  o.key("ui_scale").f32(s.ui_scale, 1.0f);
  o.key("fullscreen_bar").boolean(s.fullscreen_bar);
  o.key("reopen_sessions").boolean(s.reopen_sessions);
  o.key("term_log").boolean(s.term_log);
  o.key("term_log_dir").str(s.term_log_dir);
  o.key("monitor").boolean(s.monitor);
  o.key("monitor_minutes").u64(s.monitor_minutes);
  o.key("log_keep_days").u64(s.log_keep_days);
  o.key("files_keep_days").u64(s.files_keep_days);
  o.key("files_max_mb").u64(s.files_max_mb);
  o.key("log_syslog").boolean(s.log_syslog);
  o.key("ai_confirm_clients").boolean(s.ai_confirm_clients);
  o.key("lock_on_sleep").boolean(s.lock_on_sleep);
  o.key("record_mode").u64(s.record_mode);
  o.key("record_interval_s").u64(s.record_interval_s);
  {
    // This is the same writer as w, so each write_vault call lands inside the brackets. Its own
    // Obj starts with fresh comma state, which leaves the commas between array elements to this
    // loop.
    Writer<Buf>& t = o.key("vaults");
    t.ch('[');
    for (std::size_t k = 0; k < s.vaults.size(); ++k) {
      if (k) t.ch(',');
      write_vault(t, s.vaults[k]);
    }
    t.ch(']');
  }
  o.key("activity_log").boolean(s.activity_log);
  o.key("record_sensitive").boolean(s.record_sensitive);
  o.key("ai_allow_passwords").boolean(s.ai_allow_passwords);
  o.key("ai_allow_sensitive").boolean(s.ai_allow_sensitive);
  {
    Writer<Buf>& t = o.key("backup_targets");
    t.ch('[');
    for (std::size_t k = 0; k < s.backup_targets.size(); ++k) {
      if (k) t.ch(',');
      write_target(t, s.backup_targets[k]);
    }
    t.ch(']');
  }
  o.close();
}

// `budget`: how many nodes the path from here to a leaf may still hold; a split that would
// exceed it is written as its first leaf.
template <typename Buf>
void write_layout(Writer<Buf>& w, const Layout& l, std::size_t budget) {
  // With budget 3, a root split hands 2 to each child; a split there is still written and hands on
  // 1; a split reached with 1 is replaced by its first leaf. The longest path is then split,
  // split, leaf. A budget of 0 acts like 1, so a leaf is written in any case, and the recursion
  // never goes deeper than the budget.
  if (l.is_split() && budget > 1) {
    const Layout::Split& s = l.as_split();
    w.raw("{\"t\":\"Split\",\"vertical\":");
    w.boolean(s.vertical);
    w.raw(",\"ratio\":");
    w.f32(s.ratio, 0.5f);
    w.raw(",\"a\":");
    // A split may lack a child. Both keys are written all the same, with a leaf that has no entry
    // in the empty place.
    if (s.a) {
      write_layout(w, *s.a, budget - 1);
    } else {
      w.raw("{\"t\":\"Leaf\",\"entry\":null}");
    }
    w.raw(",\"b\":");
    if (s.b) {
      write_layout(w, *s.b, budget - 1);
    } else {
      w.raw("{\"t\":\"Leaf\",\"entry\":null}");
    }
    w.ch('}');
    return;
  }
  w.raw("{\"t\":\"Leaf\",\"entry\":");
  opt_u64(w, l.first_leaf().entry);
  w.ch('}');
}

template <typename Buf>
void write_workspace(Writer<Buf>& w, const Workspace& ws, std::size_t max_layout_depth) {
  Obj<Buf, false> o(w, 0);
  o.key("name").str(ws.name);
  {
    Writer<Buf>& t = o.key("tabs");
    t.ch('[');
    for (std::size_t k = 0; k < ws.tabs.size(); ++k) {
      if (k) t.ch(',');
      t.u64(ws.tabs[k]);
    }
    t.ch(']');
  }
  {
    Writer<Buf>& t = o.key("layout");
    if (ws.layout) {
      write_layout(t, *ws.layout, max_layout_depth);
    } else {
      t.null();
    }
  }
  opt_u64(o.key("active"), ws.active);
  o.key("created").i64(ws.created);
  o.close();
}

template <typename Buf>
void write_log_line(Writer<Buf>& w, const LogLine& l) {
  w.raw("{\"time\":");
  w.i64(l.time);
  w.raw(",\"text\":");
  w.str(l.text);
  // The flag is written only when set, so a reader has to take a missing ai member as false.
  // Unlike the other records, this one has a member that can be absent instead of false or null.
  if (l.ai) w.raw(",\"ai\":true");
  w.ch('}');
}

template <typename Buf>
void write_ui(Writer<Buf>& w, const UiState& u) {
  Obj<Buf, false> o(w, 0);
  {
    Writer<Buf>& t = o.key("expanded");
    t.ch('[');
    bool first = true;
    for (std::uint64_t id : u.expanded) {
      if (!first) t.ch(',');
      first = false;
      t.u64(id);
    }
    t.ch(']');
  }
  opt_u64(o.key("selected"), u.selected);
  o.key("nav").u64(u.nav);
  o.key("hide_nav").boolean(u.hide_nav);
  o.key("ribbon").u64(u.ribbon);
  {
    Writer<Buf>& t = o.key("quick_kind");
    if (u.quick_kind) {
      t.str(name(*u.quick_kind));
    } else {
      t.null();
    }
  }
  {
    Writer<Buf>& t = o.key("import_paths");
    t.ch('{');
    bool first = true;
    for (const auto& [k, v] : u.import_paths) {
      if (!first) t.ch(',');
      first = false;
      t.str(k);
      t.ch(':');
      t.str(v);
    }
    t.ch('}');
  }
  o.key("transfer_path").str(u.transfer_path);
  {
    Writer<Buf>& t = o.key("sftp_dirs");
    t.ch('{');
    bool first = true;
    for (const auto& [k, v] : u.sftp_dirs) {
      if (!first) t.ch(',');
      first = false;
      // JSON keys must be strings, so the numeric id gets its quotes by hand: id 7 starts the
      // member as "7": and the path follows.
      t.ch('"');
      t.u64(k);
      t.raw("\":");
      t.str(v);
    }
    t.ch('}');
  }
  o.close();
}

template <typename Buf>
void write_data(Buf& out, const Data& d) {
  Writer<Buf> w(out);
  // The top level is put together from literals that carry their own commas and brackets, so each
  // one must match the value before and after it. For instance, the piece before next_id also
  // closes the entries array, which leaves a valid [] when there are no entries.
  w.raw("{\"entries\":[");
  for (std::size_t k = 0; k < d.entries.size(); ++k) {
    if (k) w.ch(',');
    write_entry(w, d.entries[k]);
  }
  w.raw("],\"next_id\":");
  w.u64(d.next_id);
  w.raw(",\"log\":[");
  for (std::size_t k = 0; k < d.log.size(); ++k) {
    if (k) w.ch(',');
    write_log_line(w, d.log[k]);
  }
  w.raw("],\"settings\":");
  write_settings(w, d.settings);
  w.raw(",\"workspaces\":[");
  for (std::size_t k = 0; k < d.workspaces.size(); ++k) {
    if (k) w.ch(',');
    write_workspace(w, d.workspaces[k], kMaxSavedLayoutDepth);
  }
  w.raw("],\"last_session\":");
  if (d.last_session) {
    // The last session has a depth limit of its own, so the same layout may be cut at another
    // level here than in the workspaces list above.
    write_workspace(w, *d.last_session, kMaxLastSessionLayoutDepth);
  } else {
    w.null();
  }
  w.raw(",\"ui\":");
  write_ui(w, d.ui);
  w.ch('}');
  w.finish();
}

// Out comes first among the template parameters because callers must name it, while Rec and Fn are
// deduced. The inner block ends the writer's life before out is returned, so the writer never
// refers to a buffer that has been handed on.
template <typename Out, typename Rec, typename Fn>
Out one(const Rec& r, Fn fn) {
  Out out;
  {
    Writer<Out> w(out);
    fn(w, r);
  }
  return out;
}

}  // namespace

void serialize_data(const Data& data, SecretString& out) { write_data(out, data); }
void serialize_data(const Data& data, std::string& out) { write_data(out, data); }

// For 10 entries and 100 log lines this reserves 4096 + 7000 + 8000 = 19096. Settings, workspaces
// and UI state have only the fixed 4096 as their share. The figure affects regrowth, not what gets
// written.
SecretString serialize_data(const Data& data) {
  SecretString out;
  // Roughly what a data set needs, so that the buffer is seldom regrown (each regrowth copies
  // the secrets once more before wiping the old buffer).
  out.reserve(4096 + data.entries.size() * 700 + data.log.size() * 80);
  write_data(out, data);
  return out;
}

// The break and two spaces written before each entry put its opening brace at column 2, and the
// indent argument of 2 brings the closing brace to the same column; change both together. Pretty
// cannot be deduced, so the template arguments are spelled out. An empty span gives [] without a
// line break.
SecretString export_entries_json(std::span<const Entry> entries) {
  SecretString out;
  {
    Writer<SecretString> w(out);
    w.ch('[');
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (k) w.ch(',');
      w.raw("\n  ");
      write_entry<SecretString, true>(w, entries[k], 2);
    }
    if (!entries.empty()) w.ch('\n');
    w.ch(']');
  }
  return out;
}

// Goes through the same write_entry defaults as write_data, without indentation, so a single entry
// is laid out as it is within the payload.
SecretString compact_json(const Entry& entry) {
  return one<SecretString>(entry, [](auto& w, const Entry& e) { write_entry(w, e); });
}
SecretString compact_json(const Target& target) {
  return one<SecretString>(target, [](auto& w, const Target& t) { write_target(w, t); });
}
SecretString compact_json(const VaultConn& conn) {
  return one<SecretString>(conn, [](auto& w, const VaultConn& v) { write_vault(w, v); });
}
SecretString compact_json(const Settings& settings) {
  return one<SecretString>(settings, [](auto& w, const Settings& s) { write_settings(w, s); });
}
// Uses the limit of the saved workspaces list. A workspace held as last_session is written under
// the other limit, so its layout can differ from this text.
std::string compact_json(const Workspace& workspace) {
  return one<std::string>(workspace,
                          [](auto& w, const Workspace& ws) { write_workspace(w, ws, kMaxSavedLayoutDepth); });
}
std::string compact_json(const LogLine& line) {
  return one<std::string>(line, [](auto& w, const LogLine& l) { write_log_line(w, l); });
}
std::string compact_json(const UiState& ui) {
  return one<std::string>(ui, [](auto& w, const UiState& u) { write_ui(w, u); });
}

// Builds in memory the cut that write_layout makes while writing, so the two conditions must stay
// in step: max_depth <= 1 here is the reverse of budget > 1 there. With max_depth 2, a root split
// survives, but a split directly below it shrinks to its first leaf and its other entries are
// dropped. The input is left untouched, and a missing child becomes a default Layout.
Layout collapse_layout(const Layout& layout, std::size_t max_depth) {
  if (layout.is_leaf() || max_depth <= 1) return Layout::leaf(layout.first_leaf().entry);
  const Layout::Split& s = layout.as_split();
  return Layout::split(s.vertical, s.ratio, s.a ? collapse_layout(*s.a, max_depth - 1) : Layout(),
                       s.b ? collapse_layout(*s.b, max_depth - 1) : Layout());
}

}  // namespace calv
