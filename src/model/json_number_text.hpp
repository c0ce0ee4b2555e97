// Number texts of the JSON reader and writer, all independent of the C locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calv::json {

// The shortest text that reads back as `f`, laid out as the reader's messages show floats:
// plain notation with ".0" for whole numbers up to 16 digits ("22.0", "0.05", "0.00001"),
// exponent notation beyond ("1e39", "1.5e-7").
std::string shortest_double_text(double f);

// The writer's form of a 32-bit float: the shortest text that reads back to the same float
// (std::to_chars), with ".0" appended when it has no '.', 'e', "inf" or "nan". Returns the
// length written into `buf` (at least 32 bytes).
std::size_t f32_text(float f, char* buf);

// The correctly rounded double of a JSON number text (sign, digits, fraction, exponent).
// Sets `overflow` when the value is beyond the double range; values below it become zero or
// subnormal.
double decimal_text_to_double(std::string_view text, bool& overflow);

}  // namespace calv::json
