// mRemoteNG's file on arbitrary bytes: the tokenizer never crashes, never reads past the text
// and gives valid text.
#include <cstdint>
#include <string_view>

#include "ext_import/import_text.hpp"
#include "ext_import/parsers.hpp"
#include "../import_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = calv::decode_text_bom(bytes);
  if (auto parsed = calv::parse_mremoteng_text(text)) calv::fuzz::check_records(*parsed);
  for (const auto& [name, value] : calv::xml_attributes(text))
    if (!calv::is_valid_utf8(name) || !calv::is_valid_utf8(value)) std::abort();
  return 0;
}
