// The credential-assignment dialog's lists, its opening state and what its footer does to the
// data; the drawing is in assign_dialog.cpp.
#include <algorithm>

#include <fmt/format.h>

#include "app/creds/assign_dialog.hpp"
#include "app/creds/credential_label.hpp"
#include "model/credential_entry.hpp"
#include "model/credentials.hpp"
#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"

namespace calv {

namespace {

// Decides which kinds get a check box in the dialog's list. The switch has no default, so the
// compiler can point out a new kind that has not been sorted into either group.
bool has_assign_row(EntryKind kind) {
  switch (kind) {
    case EntryKind::Rdp:
    case EntryKind::Ssh:
    case EntryKind::Vnc:
    case EntryKind::Telnet:
    case EntryKind::Web:
    case EntryKind::PowerShell:
    case EntryKind::Command: return true;
    case EntryKind::Folder:
    case EntryKind::Credential:
    case EntryKind::Tunnel:
    case EntryKind::RustDesk: return false;
  }
  return false;
}

constexpr std::string_view kSensitiveRefusal = "Identifiant sensible : seule la personne peut l'associer à une entrée";

// What the content of `folder` would draw its credentials from once the folder's own binding
// is gone: a connection entry without credentials of its own, placed beside the folder.
std::uint8_t sensitivity_without_folder_binding(const Data& data, const Entry& folder) {
  // The probe is never added to the data. It has only a kind and a parent, so whatever credential
  // is found for it comes from its surroundings. Its parent is the folder's parent, because
  // placing it inside the folder would find the very binding about to be removed.
  Entry probe;
  probe.kind = EntryKind::Ssh;
  probe.parent = folder.parent;
  return credential_source_sensitivity(data, probe);
}

}  // namespace

std::vector<CredentialChoice> credential_choices(const Data& data) {
  std::vector<CredentialChoice> out;
  for (const Entry& e : data.entries) {
    if (e.kind != EntryKind::Credential) continue;
    // The detail reads CORP\alice for domain CORP and user alice, and just alice when the domain
    // is empty.
    std::string detail = e.domain.empty() ? e.username : fmt::format("{}\\{}", e.domain, e.username);
    out.push_back(CredentialChoice{e.name, e.id, std::move(detail)});
  }
  return out;
}

std::string credential_choice_text(const CredentialChoice& c) { return fmt::format("{}  ·  {}", c.name, c.detail); }

// Builds the list's rows with lower-case sort keys beside them, so that each text is folded once
// and not at every comparison. The index is also built once and serves the path lookup of all
// rows.
std::vector<AssignRow> assign_rows(const Data& data) {
  const EntryIndex index(data.entries);
  struct Keyed {
    std::string path, name;
    AssignRow row;
  };
  std::vector<Keyed> keyed;
  for (const Entry& e : data.entries) {
    if (!has_assign_row(e.kind)) continue;
    AssignRow row{e.name, entry_path_label(data, index, e.id), credential_source_label(data, e).text, e.id, e.kind};
    // Braced initialisation evaluates from left to right, so both keys are read from `row` before
    // it is moved. Putting the row first in Keyed would make the keys come from a moved-from
    // object.
    keyed.push_back(Keyed{to_lower_full(row.path), to_lower_full(row.name), std::move(row)});
  }
  // Sorts by path, then by name, and rows equal in both keep the order of the data. With folded
  // keys "atelier" comes before "Bureau"; comparing the raw bytes would put the capital B first.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.path != b.path) return utf8_bytes_less(a.path, b.path);
    return utf8_bytes_less(a.name, b.name);
  });
  std::vector<AssignRow> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.row));
  return out;
}

// Finds the query, ignoring case, anywhere in the name or the path: "PAR" matches a path
// containing "Paris". An empty query lets each row through, and the credential source shown in the
// row is not searched.
bool search_filter_matches(std::string_view query, const AssignRow& row) {
  const std::string q = to_lower_full(query);
  if (q.empty()) return true;
  return to_lower_full(row.name).find(q) != std::string::npos || to_lower_full(row.path).find(q) != std::string::npos;
}

std::vector<std::uint64_t> credential_assign_rows(const std::vector<AssignRow>& rows, std::string_view query) {
  std::vector<std::uint64_t> out;
  for (const AssignRow& r : rows)
    if (search_filter_matches(query, r)) out.push_back(r.id);
  return out;
}

// Ticks the sessions first, then picks the scope, then the credential. The ticks are set whatever
// the scope becomes, so switching to the ticked sessions later finds the selection ready. A preset
// wins over a selected folder, and with neither the scope keeps the value AssignDialog starts
// with.
AssignDialog assign_dialog_opening(const Data& data, std::optional<std::uint64_t> selected,
                                   const std::optional<std::pair<AssignScope, std::uint64_t>>& preset) {
  AssignDialog d;
  const Entry* sel = selected ? find_entry(data, *selected) : nullptr;
  const bool folder_selected = sel && sel->kind == EntryKind::Folder;
  if (folder_selected) {
    // Tunnels and RustDesk entries too, although the list shows no row for them.
    for (std::uint64_t id : subtree_ids(data, sel->id)) {
      const Entry* e = find_entry(data, id);
      if (e && e->kind != EntryKind::Folder && e->kind != EntryKind::Credential) d.checked.insert(id);
    }
  } else if (sel && sel->kind != EntryKind::Credential) {
    // A single selected entry is ticked whatever its kind, apart from a credential, which ticks
    // nothing.
    d.checked.insert(sel->id);
  }
  if (preset) {
    d.scope = preset->first;
    d.folder = preset->second;
  } else if (folder_selected) {
    d.scope = AssignScope::Folder;
    d.folder = sel->id;
  }
  // The first credential in data order is preselected. With none, use_existing becomes false below
  // and the dialog opens on the form for a new one.
  for (const Entry& e : data.entries) {
    if (e.kind == EntryKind::Credential) {
      d.credential = e.id;
      break;
    }
  }
  d.use_existing = d.credential.has_value();
  const bool for_default = preset && preset->first == AssignScope::Default;
  // When the dialog opens for the default, the current default replaces the first credential, so
  // applying without touching the choice keeps it.
  if (for_default && data.settings.default_credential_id) d.credential = data.settings.default_credential_id;
  if (for_default) d.name = "Identifiants par défaut";
  return d;
}

// Validates first and writes last: each refusal returns before the data is changed. Setting and
// removing share the final switch, where an empty `credential` clears the binding. The dialog
// state changes too, both its message and, after a new credential is created, its choice.
AssignResult apply_assignment(Data& data, AssignDialog& d, bool remove, bool ai_frame, const Clock& clock) {
  auto refuse = [&](std::string_view text, AssignResult result) {
    d.message = AssignMessage{std::string(text), true};
    return result;
  };
  if (d.scope == AssignScope::Checked && d.checked.empty()) return refuse("Cochez au moins une session.", AssignResult::Refused);
  const Entry* folder = d.scope == AssignScope::Folder ? find_entry(data, d.folder) : nullptr;
  if (d.scope == AssignScope::Folder && !folder) return refuse("Choisissez un dossier.", AssignResult::Refused);
  // The default credential is set, never removed, from here.
  if (remove && d.scope == AssignScope::Default) return AssignResult::Refused;

  // The AI may not choose where a sensitive password is sent: neither by binding a sensitive
  // credential, nor by removing a binding so that a sensitive one is inherited instead.
  const bool guarded = ai_frame && !data.settings.ai_allow_sensitive;
  // Stays empty on removal; the other two branches fill it or return.
  std::optional<std::uint64_t> credential;
  std::string credential_name;
  if (remove) {
    if (guarded) {
      bool exposes = false;
      if (d.scope == AssignScope::Folder) {
        // `folder` is not null here, since the Folder scope without one was refused above.
        exposes = sensitivity_without_folder_binding(data, *folder) > 0;
      } else {
        for (std::uint64_t id : d.checked) {
          const Entry* e = find_entry(data, id);
          if (!e) continue;
          // Judges a copy of the entry with its own binding cleared, which keeps its parent and
          // kind and leaves the data alone. One entry that would fall back to a sensitive
          // credential refuses the whole removal.
          Entry unbound = *e;
          unbound.credential_id.reset();
          exposes = exposes || credential_source_sensitivity(data, unbound) > 0;
        }
      }
      if (exposes) return refuse(kSensitiveRefusal, AssignResult::RefusedToAi);
    }
  } else if (d.use_existing) {
    // A chosen credential that has since been deleted is treated like no choice at all.
    const Entry* c = d.credential ? find_entry(data, *d.credential) : nullptr;
    if (!c) return refuse("Choisissez un identifiant.", AssignResult::Refused);
    if (guarded && effective_sensitivity(data, c->id) > 0) return refuse(kSensitiveRefusal, AssignResult::RefusedToAi);
    credential = c->id;
    credential_name = c->name;
  } else {
    const std::string user(trim_white(d.username));
    if (user.empty()) return refuse("Le nom d'utilisateur est obligatoire.", AssignResult::Refused);
    // A new credential goes into the root folder "Identifiants" and takes its sensitivity.
    if (guarded) {
      const Entry* home = credential_folder(data);
      if (home && home->sensitivity > 0) return refuse(kSensitiveRefusal, AssignResult::RefusedToAi);
    }
    // Trimming only decides whether the name is blank; a name that is not blank is passed on as
    // typed. A blank one falls back to the user name, so user alice with no name gives a
    // credential called alice.
    const std::string_view name = trim_white(d.name).empty() ? std::string_view(user) : std::string_view(d.name);
    const std::uint64_t id =
        create_credential_entry(data, name, user, trim_white(d.domain), d.password, ai_frame, clock);
    // Switches the dialog to the credential just created, so that applying again binds the same
    // one instead of creating a second. The typed password is wiped only once the entry has been
    // created with it.
    d.use_existing = true;
    d.credential = id;
    d.password.wipe();
    credential = id;
    if (const Entry* c = find_entry(data, id)) credential_name = c->name;
  }

  // Taken once, so all entries changed by one assignment carry the same modification time.
  const std::int64_t now = now_local_timestamp(clock);
  std::string text;
  switch (d.scope) {
    case AssignScope::Default:
      data.settings.default_credential_id = credential;
      text = fmt::format("« {} » est maintenant l'identifiant par défaut", credential_name);
      break;
    case AssignScope::Folder: {
      // The list may have grown with a new credential: look the folder up again.
      Entry* f = find_entry(data, d.folder);
      const std::string folder_name = f ? f->name : std::string();
      if (f) {
        // Only the folder's own binding is written; the entries inside it and their modification
        // times are not touched.
        f->credential_id = credential;
        f->modified = now;
      }
      text = remove ? fmt::format("Identifiants retirés du dossier « {} »", folder_name)
                    : fmt::format("Le dossier « {} » et son contenu utilisent « {} »", folder_name, credential_name);
      break;
    }
    case AssignScope::Checked:
      for (std::uint64_t id : d.checked) {
        if (Entry* e = find_entry(data, id)) {
          e->credential_id = credential;
          e->modified = now;
        }
      }
      // Ids of entries deleted meanwhile are skipped, yet counted.
      text = remove ? fmt::format("Identifiants retirés de {} session(s)", d.checked.size())
                    : fmt::format("« {} » attribué à {} session(s)", credential_name, d.checked.size());
      break;
  }
  d.message = AssignMessage{std::move(text), false};
  return AssignResult::Done;
}

}  // namespace calv
