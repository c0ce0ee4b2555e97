/*
 * Reads JSON-RPC messages line by line from one descriptor and writes the answers to another.
 * run_mcp_server cuts lines out of a buffer, mcp_answer_line parses one and chooses the method,
 * and write_all sends the answer before the next line is taken, so calls run one at a time in
 * input order. No protocol state is kept between lines: a tool call is accepted even when no
 * "initialize" came before it.
 */
#include "mcp/mcp_server.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "mcp/mcp_tools.hpp"

namespace calv {

namespace {

constexpr std::string_view kInstructions =
    "Pilote l'application Calvanesse avec un pointeur et un clavier virtuels : la souris de l'utilisateur reste "
    "libre. Commencez par app_screenshot ou app_ui_elements ; les coordonnées sont en pixels de la capture.";

// The byte order mark, U+FEFF, is not in this list, which is why trim_line strips it separately.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Every byte order mark at the start, then Unicode white space at both ends.
std::string_view trim_line(std::string_view line) {
  while (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
  for (;;) {
    std::size_t pos = 0;
    char32_t c = 0;
    if (line.empty() || !decode_utf8(line, pos, c) || !is_white_space(c)) break;
    line.remove_prefix(pos);
  }
  while (!line.empty()) {
    // The last character starts at the last byte that is not a continuation byte.
    std::size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    // For a trailing no-break space, bytes C2 A0, the scan steps back from A0 to C2, so both bytes
    // go together and no half character is left.
    std::size_t pos = start;
    char32_t c = 0;
    if (!decode_utf8(line, pos, c) || !is_white_space(c)) break;
    line.remove_suffix(line.size() - start);
  }
  return line;
}

// Indent -1 keeps the answer on one line, as the line framing needs. Invalid UTF-8, which may come
// in a tool's result, is replaced instead of throwing.
std::string dump(const AiJson& v) { return v.dump(-1, ' ', false, AiJson::error_handler_t::replace); }

// run_mcp_server recognises a parse fault by the answer's opening text, "error" then "code", so
// the written key order and spacing matter there.
std::string error_answer(const AiJson& id, int code, std::string message) {
  return dump(AiJson{{"jsonrpc", "2.0"}, {"id", id}, {"error", AiJson{{"code", code}, {"message", std::move(message)}}}});
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take part of the bytes, so the rest is offered again.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> mcp_answer_line(std::string_view raw, const McpToolCall& call) {
  const std::string_view line = trim_line(raw);
  if (line.empty()) return std::nullopt;
  auto parsed = parse_control_line(line);
  if (!parsed) return error_answer(nullptr, -32700, fmt::format("JSON invalide : {}", parsed.error()));
  const AiJson& msg = *parsed;
  // An array is dropped here too, so a batch of requests gets no answer.
  if (!msg.is_object() || msg.empty()) return std::nullopt;
  auto id_it = msg.find("id");
  // An "id" that is present but null still counts as a request and is answered.
  if (id_it == msg.end()) return std::nullopt;  // a notification: nothing runs
  const AiJson& id = *id_it;
  std::string method;
  // A method that is not a string stays empty and ends in the unknown method answer.
  if (auto m = msg.find("method"); m != msg.end() && m->is_string()) method = m->get<std::string>();
  AiJson params = nullptr;
  if (auto p = msg.find("params"); p != msg.end()) params = *p;

  AiJson result;
  if (method == "ping") {
    result = AiJson::object();
  } else if (method == "initialize") {
    AiJson version = "2024-11-05";
    // The client's protocol version is given back as received; the default stands in when it sent
    // none.
    if (params.is_object()) {
      if (auto v = params.find("protocolVersion"); v != params.end()) version = *v;
    }
    result = AiJson{{"protocolVersion", std::move(version)},
                    {"capabilities", AiJson{{"tools", AiJson::object()}}},
                    {"serverInfo", AiJson{{"name", "calvanesse"}, {"version", "0.12.4"}}},
                    {"instructions", kInstructions}};
  } else if (method == "tools/list") {
    result = AiJson{{"tools", mcp_tool_list()}};
  } else if (method == "tools/call") {
    std::string name;
    AiJson arguments = AiJson::object();
    if (params.is_object()) {
      if (auto n = params.find("name"); n != params.end() && n->is_string()) name = n->get<std::string>();
      if (auto a = params.find("arguments"); a != params.end()) arguments = *a;
    }
    // A tool that failed also arrives here as a result, marked by isError inside it; the JSON-RPC
    // error form is kept for faults of the message itself.
    result = call(name, arguments);
  } else {
    return error_answer(id, -32601, fmt::format("Méthode inconnue : {}", method));
  }
  return dump(AiJson{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void run_mcp_server(int in_fd, int out_fd, const McpToolCall& call) {
  std::string buf;
  // First byte not yet handled. With "a\nb\nc" it moves from 0 to 2 to 4, then "c" is shifted to
  // the front before the next read.
  std::size_t start = 0;
  bool at_end = false;
  for (;;) {
    std::size_t nl = buf.find('\n', start);
    if (nl == std::string::npos && !at_end) {
      // Safe for the views cut from buf because the previous line has been answered by now;
      // erasing or appending earlier would leave them dangling.
      buf.erase(0, start);
      start = 0;
      char chunk[8192];
      const ssize_t n = ::read(in_fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return;
      // The loop runs once more after the end, to answer a last line that has no line feed.
      if (n == 0) at_end = true;
      buf.append(chunk, static_cast<std::size_t>(n > 0 ? n : 0));
      continue;
    }
    std::string_view line;
    if (nl != std::string::npos) {
      line = std::string_view(buf).substr(start, nl - start);
      start = nl + 1;
    } else {
      if (start >= buf.size()) return;  // the input ended after a whole line
      line = std::string_view(buf).substr(start);  // the last line, without its line feed
      start = buf.size();
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) return;
    auto answer = mcp_answer_line(line, call);
    if (!answer) continue;
    answer->push_back('\n');
    const bool written = write_all(out_fd, *answer);
    // A parse fault's answer that cannot be written is ignored; any other ends the loop.
    if (!written && !answer->starts_with(R"({"error":{"code":-32700,)")) return;
  }
}

}  // namespace calv
