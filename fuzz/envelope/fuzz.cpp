// parse_envelope on arbitrary bytes: it must never crash, and whatever it reads must be
// written back by serialize_envelope into a text that reads to the same envelope.
// open_sealed_data without a password runs the plain path (payload reader) and the early
// checks of the encrypted one, without any key derivation.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto file = calv::parse_envelope(bytes);
  if (file) {
    calv::SecretString text = calv::serialize_envelope(*file);
    auto again = calv::parse_envelope(text.view());
    if (!again) std::abort();
    if (again->format != file->format || again->encrypted != file->encrypted ||
        again->salt.has_value() != file->salt.has_value() ||
        again->nonce.has_value() != file->nonce.has_value() || again->kdf != file->kdf)
      std::abort();
  }
  (void)calv::open_sealed_data(bytes, std::nullopt);
  return 0;
}
