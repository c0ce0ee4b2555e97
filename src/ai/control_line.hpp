// The control channel's line protocol: one JSON object a line each way. Requests are parsed
// with a nesting limit checked before anything is built, replies are written compactly with
// their keys sorted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace calv {

using AiJson = nlohmann::json;

// The deepest nesting of arrays and objects a request may have.
inline constexpr int kControlMaxDepth = 128;

// Parses one request line. The error is the reader's description of the fault: its message,
// then the line and column where it was found ("... at line 1 column 7").
Result<AiJson> parse_control_line(std::string_view line);

// {"ok":true,"result":...} and {"error":"...","ok":false}.
AiJson ai_ok_reply(AiJson result);
AiJson ai_error_reply(std::string_view text);

// The reply line: compact, keys sorted, invalid UTF-8 replaced, then "\n".
std::string control_reply_line(const AiJson& reply);

// Whether the two texts are equal, looking at every byte whatever the first difference
// (only the lengths are compared first).
bool token_equal(std::string_view given, std::string_view expected) noexcept;

// 64 lower-case hexadecimal digits from 32 bytes of the system's random source.
std::string make_control_token();

// "0100007F:" and the port in four upper-case hexadecimal digits: how /proc/net/tcp writes
// a socket of 127.0.0.1.
std::string proc_loopback_address(unsigned port);

}  // namespace calv
