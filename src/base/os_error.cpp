#include "base/os_error.hpp"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

#include <fmt/format.h>

namespace calv {

std::string os_error_text(int err) {
  // strerror_l with the C locale, so the text never depends on the user's LANG.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const char* msg = c_locale ? strerror_l(err, c_locale) : std::strerror(err);
  return fmt::format("{} (os error {})", msg, err);
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace calv
