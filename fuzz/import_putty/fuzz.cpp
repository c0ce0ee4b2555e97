// One PuTTY session file on arbitrary bytes; the first line also serves as a file name to
// decode.
#include <cstdint>
#include <string_view>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "../import_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string name = calv::putty_session_name(bytes.substr(0, bytes.find('\n')));
  if (!calv::is_valid_utf8(name)) std::abort();
  calv::ParsedSessions parsed;
  if (auto r = calv::putty_record(calv::decode_text_bom(bytes), name, parsed.skipped))
    parsed.records.push_back(std::move(*r));
  calv::fuzz::check_records(parsed);
  return 0;
}
