#include "ai/control_line.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace calv {

namespace {

// Line and column (1-based) of the byte at `pos` (0-based) of `text`.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t pos) {
  std::size_t line = 1, col = 0;
  for (std::size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 0;
    } else {
      ++col;
    }
  }
  return {line, col + 1};
}

// The offset of the bracket that opens level kControlMaxDepth + 1, or npos. Brackets inside
// strings do not count; the scan stops early at anything a parser would refuse anyway.
std::size_t too_deep_at(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kControlMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      if (--depth < 0) return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// nlohmann's message without its "[json.exception.parse_error.101] parse error at line 1,
// column 3: " prefix.
std::string bare_message(const char* what) {
  std::string_view m(what);
  if (auto colon = m.find(": "); colon != std::string_view::npos && m.starts_with("[json.exception.")) {
    m.remove_prefix(colon + 2);
  }
  return std::string(m);
}

}  // namespace

Result<AiJson> parse_control_line(std::string_view line) {
  if (std::size_t at = too_deep_at(line); at != std::string_view::npos) {
    auto [l, c] = line_column(line, at);
    return std::unexpected(fmt::format("recursion limit exceeded at line {} column {}", l, c));
  }
  try {
    return AiJson::parse(line);
  } catch (const AiJson::parse_error& e) {
    // e.byte is the 1-based offset of the byte that failed, one past the end when the input
    // ended too soon; an early end is placed on the last byte read (column 0 for nothing).
    const std::size_t at = e.byte > 0 ? e.byte - 1 : 0;
    auto [l, c] = line_column(line, std::min(at, line.size()));
    if (at >= line.size()) --c;
    return std::unexpected(fmt::format("{} at line {} column {}", bare_message(e.what()), l, c));
  } catch (const AiJson::exception& e) {
    return std::unexpected(bare_message(e.what()));
  }
}

AiJson ai_ok_reply(AiJson result) {
  AiJson r = AiJson::object();
  r["ok"] = true;
  r["result"] = std::move(result);
  return r;
}

AiJson ai_error_reply(std::string_view text) {
  AiJson r = AiJson::object();
  r["ok"] = false;
  r["error"] = std::string(text);
  return r;
}

std::string control_reply_line(const AiJson& reply) {
  std::string s = reply.dump(-1, ' ', false, AiJson::error_handler_t::replace);
  s.push_back('\n');
  return s;
}

bool token_equal(std::string_view given, std::string_view expected) noexcept {
  if (given.size() != expected.size()) return false;
  volatile unsigned char acc = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    acc = acc | static_cast<unsigned char>(static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i]));
  }
  return acc == 0;
}

std::string make_control_token() {
  if (sodium_init() < 0) std::abort();  // no weaker source: the token guards the window
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : raw) {
    token.push_back(hex[b >> 4]);
    token.push_back(hex[b & 15]);
  }
  sodium_memzero(raw, sizeof raw);
  return token;
}

std::string proc_loopback_address(unsigned port) { return fmt::format("0100007F:{:04X}", port & 0xFFFFu); }

}  // namespace calv
