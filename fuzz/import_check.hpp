// What every importer's fuzz target checks of the records it gets: the texts that reach the
// data are valid UTF-8.
#pragma once

#include <cstdlib>

#include "base/utf8.hpp"
#include "ext_import/import_record.hpp"

namespace calv::fuzz {

inline void check_records(const ParsedSessions& parsed) {
  for (const ImportRecord& r : parsed.records) {
    for (const std::string* t : {&r.label, &r.name, &r.host, &r.url, &r.username, &r.domain, &r.group, &r.notes,
                                 &r.key, &r.key_file, &r.ssh_jump, &r.rdp_gateway})
      if (!is_valid_utf8(*t)) std::abort();
    for (const std::string& tag : r.tags)
      if (!is_valid_utf8(tag)) std::abort();
  }
  for (const std::string& s : parsed.skipped)
    if (!is_valid_utf8(s)) std::abort();
}

}  // namespace calv::fuzz
