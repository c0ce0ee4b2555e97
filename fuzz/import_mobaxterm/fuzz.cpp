// MobaXterm's bookmarks on arbitrary bytes.
#include <cstdint>
#include <string_view>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "../import_check.hpp"

// Bytes the parser refuses end the run quietly; whatever it accepts must pass check_records, so
// every text in it is valid UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto parsed = calv::parse_mobaxterm_text(calv::decode_text_bom(bytes))) calv::fuzz::check_records(*parsed);
  return 0;
}
