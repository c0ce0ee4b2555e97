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

// The writer's form of a 32-bit float: the shortest text that reads back to the same float,
// laid out as above but with plain notation up to 13 digits before the point and down to
// five zeros after it ("14.0", "4294967300.0", "0.000001", "1e-7", "3.4028235e38"); the
// same text as serde_json writes. Returns the length written into `buf` (at least 32 bytes).
std::size_t f32_text(float f, char* buf);

// The correctly rounded double of a JSON number text (sign, digits, fraction, exponent).
// Sets `overflow` when the value is beyond the double range; values below it become zero or
// subnormal.
double decimal_text_to_double(std::string_view text, bool& overflow);

// The correctly rounded 32-bit float of a JSON number text, rounded once from the decimal
// digits (never through a double). Sets `overflow` when the value is beyond the float range;
// values below it become zero or subnormal.
float decimal_text_to_float(std::string_view text, bool& overflow);

}  // namespace calv::json
