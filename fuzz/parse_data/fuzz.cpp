// Feeds arbitrary bytes to the payload reader (and the entries-list reader and the JSON checker).
// Whatever reads must write back into text that reads as the same data and writes the same
// bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "model/data_json.hpp"
#include "model/json_reader.hpp"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto d = calv::parse_data(text)) {
    calv::SecretString once = calv::serialize_data(*d);
    auto again = calv::parse_data(once.view());
    check(again.has_value(), "written payload refused");
    check(*again == *d, "payload read back differs");
    check(calv::serialize_data(*again).view() == once.view(), "payload written twice differs");
  } else {
    check(d.error().find(" at line ") != std::string::npos, "failure without a place");
  }

  if (auto list = calv::parse_entry_list(text)) {
    calv::SecretString out = calv::export_entries_json(*list);
    auto back = calv::parse_entry_list(out.view());
    check(back.has_value() && *back == *list, "entries export read back differs");
  }

  (void)calv::json::check_json(text);
  return 0;
}
