// The JSON forms of the persisted records: the compact payload of a whole data set, the
// indented export of a list of entries, and the readers of both.
//
// Writing: every member present, in declaration order, absent optionals as null; the only
// member left out is a log line's "ai" when false. Maps and the expanded-folder set are
// written in sorted order, so the same data always gives the same bytes.
// Reading: members in any order, unknown ones skipped with their whole value, repeated ones
// refused, missing ones defaulted; failures are "{message} at line {l} column {c}".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "model/data.hpp"

namespace calv {

// Deepest pane tree (in nodes along its longest path) that the reader accepts in a saved
// workspace and in the last-session workspace; the writer collapses deeper splits to their
// first leaf so that a saved file always reads back.
inline constexpr std::size_t kMaxSavedLayoutDepth = 124;
inline constexpr std::size_t kMaxLastSessionLayoutDepth = 125;

// The compact payload. The payload holds every secret, so it lives in a SecretString; the
// appending forms let the caller choose the buffer (the text is added at its end).
SecretString serialize_data(const Data& data);
void serialize_data(const Data& data, SecretString& out);
void serialize_data(const Data& data, std::string& out);

// Reads a payload; on failure the reader's message with its place, and no data at all.
Result<Data> parse_data(std::string_view text);

// One entry or a JSON array of entries (the import of an entries file reads these).
Result<Entry> parse_entry(std::string_view json);
Result<std::vector<Entry>> parse_entry_list(std::string_view json);

// The indented text of a list of entries (two-space indentation, "[]" when empty, no final
// line break). The caller decides which secrets are emptied beforehand.
SecretString export_entries_json(std::span<const Entry> entries);

Result<Target> parse_target(std::string_view json);
Result<std::vector<Target>> parse_target_list(std::string_view json);
Result<VaultConn> parse_vault_conn(std::string_view json);
Result<std::vector<VaultConn>> parse_vault_conn_list(std::string_view json);

// The compact form of single records, as they stand inside the payload.
SecretString compact_json(const Entry& entry);
SecretString compact_json(const Target& target);
SecretString compact_json(const VaultConn& conn);
SecretString compact_json(const Settings& settings);
std::string compact_json(const Workspace& workspace);
std::string compact_json(const LogLine& line);
std::string compact_json(const UiState& ui);

// A copy of `layout` no deeper than `max_depth` nodes: each split at the last allowed level
// becomes its first leaf.
Layout collapse_layout(const Layout& layout, std::size_t max_depth);

}  // namespace calv
