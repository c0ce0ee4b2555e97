// The sftp client's output on arbitrary bytes, cut into lines as the reader thread cuts it:
// the answer split and the listing reader must never crash, never keep a name holding a
// control character, and keep the listing sorted with folders first.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "session/sftp/sftp_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(calv::sanitize_utf8(line));
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  const std::size_t count = lines.size();
  calv::SftpAnswer answer = calv::split_sftp_answer(std::move(lines), "ls -la", "calvanesse-fin-0");
  if (answer.lines.size() > count) std::abort();
  const calv::SftpListing listing = calv::parse_sftp_listing(answer.lines);
  if (listing.entries.size() + listing.dropped + listing.messages.size() > answer.lines.size()) std::abort();
  bool files = false;
  for (const calv::SftpEntry& e : listing.entries) {
    if (e.name.empty() || calv::has_control_char(e.name)) std::abort();
    if (files && e.is_dir) std::abort();
    files = files || !e.is_dir;
  }
  for (const std::string& m : listing.messages)
    if (!calv::sftp_keep_line(m)) std::abort();
  return 0;
}
