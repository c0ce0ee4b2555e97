// One OpenSSH configuration text on arbitrary bytes (its Include lines are not followed):
// every record is an alias without wildcards, each alias once.
#include <cstdint>
#include <set>
#include <string_view>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "../import_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  calv::ParsedSessions parsed = calv::parse_ssh_config_text(calv::decode_text_bom(bytes));
  calv::fuzz::check_records(parsed);
  std::set<std::string> keys;
  for (const calv::ImportRecord& r : parsed.records) {
    if (r.name.find_first_of("*?!") != std::string::npos || r.name.empty()) std::abort();
    if (!keys.insert(r.key).second) std::abort();
  }
  return 0;
}
