#include "model/json_number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace calv::json {

namespace {

// Lays out the shortest digits of a finite, non-zero value given in scientific form
// ("d.ddde±XX") the way serde_json writes floats: plain notation with ".0" for whole numbers
// of up to `max_kk` digits, "0.000ddd" for small ones down to `min_kk` + 1 leading zeros
// after the point, exponent notation without '+' beyond ("1e39", "1.5e-7").
void lay_out(std::string_view sci, int max_kk, int min_kk, std::string& out) {
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= max_kk) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= max_kk) {
    out.append(digits.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(kk)));
  } else if (kk > min_kk && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    out.append(std::to_string(kk - 1));
  }
}

template <typename F>
std::string shortest_text(F f, int max_kk, int min_kk) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(f)) {
    out.push_back('-');
    f = -f;
  }
  if (f == 0) {
    out.append("0.0");
    return out;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  lay_out(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), max_kk, min_kk, out);
  return out;
}

}  // namespace

std::string shortest_double_text(double f) { return shortest_text(f, 16, -5); }

std::size_t f32_text(float f, char* buf) {
  // Thirteen digits before the point at most: 4294967296 is written 4294967300.0,
  // 1e13 as 1e13, 0.00001 as such and 1e-7 in exponent form.
  std::string t = shortest_text(f, 13, -6);
  std::memcpy(buf, t.data(), t.size());
  return t.size();
}

namespace {

// Decimal exponent of the leading non-zero digit, saturated; used only to tell an overflow
// from an underflow when the number is beyond every floating type.
long long leading_exponent(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long long pos = 0;  // exponent of the digit being looked at
  long long lead = 0;
  bool found = false;
  std::size_t int_digits = 0;
  std::size_t j = i;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j, ++int_digits;
  pos = static_cast<long long>(int_digits) - 1;
  for (std::size_t q = i; q < j; ++q, --pos) {
    if (t[q] != '0') {
      lead = pos;
      found = true;
      break;
    }
  }
  if (!found && j < t.size() && t[j] == '.') {
    pos = -1;
    for (std::size_t q = j + 1; q < t.size() && t[q] >= '0' && t[q] <= '9'; ++q, --pos) {
      if (t[q] != '0') {
        lead = pos;
        found = true;
        break;
      }
    }
  }
  if (!found) return -100000;
  std::size_t e = t.find_first_of("eE");
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::size_t q = e + 1;
    bool neg = false;
    if (q < t.size() && (t[q] == '+' || t[q] == '-')) neg = t[q++] == '-';
    for (; q < t.size(); ++q) {
      exp = exp * 10 + (t[q] - '0');
      if (exp > 1000000000LL) break;
    }
    if (neg) exp = -exp;
  }
  return lead + exp;
}

}  // namespace

double decimal_text_to_double(std::string_view text, bool& overflow) {
  overflow = false;
  const char* b = text.data();
  const char* e = b + text.size();
  double d = 0;
  auto res = std::from_chars(b, e, d);
  if (res.ec == std::errc() && std::isfinite(d)) return d;
  long double ld = 0;
  auto res2 = std::from_chars(b, e, ld);
  bool neg = !text.empty() && text[0] == '-';
  if (res2.ec == std::errc()) {
    double r = static_cast<double>(ld);
    if (std::isinf(r)) overflow = true;
    return r;
  }
  if (leading_exponent(text) > 0) {
    overflow = true;
    return neg ? -HUGE_VAL : HUGE_VAL;
  }
  return neg ? -0.0 : 0.0;
}

float decimal_text_to_float(std::string_view text, bool& overflow) {
  overflow = false;
  float f = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), f);
  if (res.ec == std::errc()) return f;
  // Out of range: beyond the largest float, or so small that it rounds to zero.
  const bool neg = !text.empty() && text[0] == '-';
  if (leading_exponent(text) > 0) {
    overflow = true;
    return neg ? -HUGE_VALF : HUGE_VALF;
  }
  return neg ? -0.0f : 0.0f;
}

}  // namespace calv::json
