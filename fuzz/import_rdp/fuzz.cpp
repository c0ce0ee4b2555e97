// One .rdp file on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "../import_check.hpp"

// A record that comes back must have a host or a name, and the texts left in skipped are checked
// for UTF-8 even when no record does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  calv::ParsedSessions parsed;
  if (auto r = calv::rdp_record(calv::decode_text_bom(bytes), "poste", parsed.skipped)) {
    if (r->host.empty() && r->name.empty()) std::abort();
    parsed.records.push_back(std::move(*r));
  }
  calv::fuzz::check_records(parsed);
  return 0;
}
