// BeyondTrust's multi-table CSV on arbitrary bytes: every record has a name and a key that
// begins with "bt:".
#include <cstdint>
#include <string_view>

#include "ext_import/parsers.hpp"
#include "../import_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = calv::parse_jump_items_csv(bytes);
  if (!parsed) return 0;
  calv::fuzz::check_records(*parsed);
  for (const calv::ImportRecord& r : parsed->records)
    if (r.name.empty() || !r.key.starts_with("bt:") || r.group.empty()) std::abort();
  return 0;
}
