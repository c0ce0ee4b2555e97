// Records of another tool turned into entries: the import's root and group folders, the
// insert-or-update by source key, the summary; and the dispatcher from a tool and a path.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "ext_import/import_record.hpp"
#include "ext_import/import_source.hpp"
#include "model/data.hpp"

namespace calv {

// Adds or updates the entries of `parsed` under the folder "{tag}:root" and logs the summary.
// A record whose key would name the import's own root or group folders gets a key of its own,
// and such folders are never taken for an entry to update.
ImportReport apply_import(Data& data, std::string_view tag, std::string_view root_name, ParsedSessions parsed,
                          bool by_ai = false, const Clock& clock = system_clock());

// "{n} créée(s), {n} mise(s) à jour, {n} dossier(s) créé(s) — label : n, …" and the skipped count.
std::string import_summary(const ImportReport& report);

// Runs the tool's parser on the path text (trimmed, quotes removed).
ParseResult parse_import(ImportSource tool, std::string_view path_text);

// The parse result applied: the report, or the parser's error, or the texts for nothing found.
Result<ImportReport> apply_parsed(Data& data, ImportSource tool, ParseResult parsed, bool by_ai = false,
                                  const Clock& clock = system_clock());

// parse_import then apply_parsed; `data` changes only when records were found.
Result<ImportReport> import_sessions_from(Data& data, ImportSource tool, std::string_view path_text,
                                          bool by_ai = false, const Clock& clock = system_clock());

}  // namespace calv
