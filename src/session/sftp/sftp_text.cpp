/*
 * Builds the quoted arguments sent to sftp and makes sense of the text it prints back. An answer
 * is first stripped of the repeated commands and of the folder line; what remains is read either
 * as a listing or as messages. Names holding control characters are counted but not listed,
 * because a line break in a name cannot be told apart from the end of an entry. The functions
 * share no state and work only on what they are given.
 */
#include "session/sftp/sftp_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "model/text_case.hpp"

namespace calv {

// The text a"b becomes "a\"b", and a backslash is doubled. Line breaks pass through unchanged, so
// the caller must refuse them first, as they would end the command.
std::string sftp_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

namespace {

// A fixed ASCII set, independent of the locale: no byte of a multi-byte UTF-8 character counts as
// a space.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool only_space(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_space(c); });
}

bool is_type_char(char c) { return std::string_view("bcdlps-").find(c) != std::string_view::npos; }

bool is_listing_line(std::string_view line) {
  // Ten characters of type and permissions plus at least one more. The length is tested first,
  // which keeps the three index reads in range.
  return line.size() >= 11 && is_type_char(line[0]) && (line[1] == 'r' || line[1] == '-') &&
         (line[2] == 'w' || line[2] == '-');
}

constexpr std::string_view kCwdPrefix = "Remote working directory: ";

}  // namespace

// Callers take a kept line for an error message, so a progress line missing from these tests would
// make a successful command look failed.
bool sftp_keep_line(std::string_view line) {
  if (is_listing_line(line)) return false;
  if (line.size() >= 9 && line.starts_with("Fetching ")) return false;
  if (line.size() >= 10 && line.starts_with("Uploading ")) return false;
  // A recursive transfer names each folder it walks, a resumed one says so, and rm names
  // each file it removes: progress too.
  if (line.starts_with("Retrieving ") || line.starts_with("Entering ") || line.starts_with("Resuming ") ||
      line.starts_with("Removing "))
    return false;
  return !only_space(line);
}

std::optional<SftpEntry> parse_sftp_ls_line(std::string_view line) {
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  // The first eight fields are split on spaces and the rest of the line is the name, so "my file"
  // keeps its inner space. Field 0 holds the permissions, field 4 the size and fields 5 to 7 the
  // date.
  while (fields.size() < 8) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) return std::nullopt;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  while (i < line.size() && is_space(line[i])) ++i;
  std::string_view name = line.substr(i);
  const std::string_view perms = fields[0];
  if (perms.size() < 10 || !is_type_char(perms[0])) return std::nullopt;
  if (name.empty() || name == "." || name == "..") return std::nullopt;

  SftpEntry e;
  e.name = std::string(name);
  std::string_view size = fields[4];
  if (!size.empty() && size[0] == '+') size.remove_prefix(1);
  std::uint64_t v = 0;
  bool ok = !size.empty();
  for (char c : size) {
    // The test runs before the multiplication, so v cannot wrap. With v at 1844674407370955161, a
    // 5 gives exactly UINT64_MAX and is accepted, while a 6 is refused.
    if (c < '0' || c > '9' || v > (UINT64_MAX - (c - '0')) / 10) {
      ok = false;
      break;
    }
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // An unreadable or overflowing size shows as 0 and the entry is kept.
  e.size = ok ? v : 0;
  e.date = fmt::format("{} {} {}", fields[5], fields[6], fields[7]);
  e.is_dir = perms[0] == 'd' || (perms[0] == 'l' && line.back() == '/');
  return e;
}

void sort_sftp_listing(std::vector<SftpEntry>& entries) {
  if (entries.size() < 2) return;
  struct Keyed {
    bool file;
    std::string lower;
    SftpEntry entry;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (SftpEntry& e : entries) {
    // The lowercase key is made once per entry rather than at each comparison, and before the
    // entry is moved away.
    std::string lower = to_lower_full(e.name);
    keyed.push_back({!e.is_dir, std::move(lower), std::move(e)});
  }
  // Folders come first, then names without regard to case: files "a" and "B" with folder "Z" give
  // Z, a, B. Names with equal keys keep the order in which sftp listed them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.file != b.file) return !a.file;
    return utf8_bytes_less(a.lower, b.lower);
  });
  for (std::size_t k = 0; k < keyed.size(); ++k) entries[k] = std::move(keyed[k].entry);
}

SftpAnswer split_sftp_answer(std::vector<std::string> lines, std::string_view command, std::string_view marker) {
  constexpr std::string_view kPrompt = "sftp> ";
  auto is_echo = [&](const std::string& line, std::string_view sent) {
    return line.size() == kPrompt.size() + sent.size() && line.starts_with(kPrompt) &&
           std::string_view(line).substr(kPrompt.size()) == sent;
  };
  SftpAnswer answer;
  // Removed first, because every line after the folder line is taken below as part of the folder's
  // name.
  if (!lines.empty() && lines.back().starts_with(kPrompt) &&
      is_echo(lines.back(), std::string("!echo ").append(marker)))
    lines.pop_back();
  std::size_t at = lines.size();
  // Searched from the end: an earlier line with the same prefix can be part of the command's own
  // output.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].starts_with(kCwdPrefix)) {
      at = i;
      break;
    }
  }
  if (at < lines.size()) {
    std::string cwd = lines[at].substr(kCwdPrefix.size());
    // A folder name that holds line breaks arrives as several lines and is put back together here.
    for (std::size_t i = at + 1; i < lines.size(); ++i) cwd += "\n" + lines[i];
    answer.cwd = std::move(cwd);
    lines.resize(at);
    if (!lines.empty() && is_echo(lines.back(), "pwd")) lines.pop_back();
  }
  if (!lines.empty() && is_echo(lines.front(), command)) lines.erase(lines.begin());
  answer.lines = std::move(lines);
  return answer;
}

SftpListing parse_sftp_listing(const std::vector<std::string>& lines) {
  SftpListing out;
  bool listing = false;          // a listing line came: what follows continues a name or lists
  bool last_was_entry = false;   // the entry last pushed came from the line just before
  for (const std::string& line : lines) {
    if (is_listing_line(line)) {
      listing = true;
      last_was_entry = false;
      if (auto e = parse_sftp_ls_line(line)) {
        if (has_control_char(e->name)) {
          ++out.dropped;
        } else {
          out.entries.push_back(std::move(*e));
          last_was_entry = true;
        }
      }
      continue;
    }
    if (listing) {
      // The rest of a name that holds a line break; "." and ".." never hold one.
      if (last_was_entry) {
        // The entry just added holds only the start of a name: "a" followed by a line "b" is
        // really "a\nb", and keeping "a" would point at another file. Clearing last_was_entry
        // makes further lines of the same name count once.
        out.entries.pop_back();
        ++out.dropped;
      }
      last_was_entry = false;
      continue;
    }
    if (sftp_keep_line(line)) out.messages.push_back(line);
  }
  sort_sftp_listing(out.entries);
  return out;
}

bool has_control_char(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Converted first, because a signed char would make UTF-8 bytes negative and so less than
    // 0x20.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool is_plain_file_name(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !has_control_char(name);
}

std::string printable_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    // One "?" per control byte, so the length does not change; UTF-8 characters are left whole.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

std::string format_sftp_size(std::uint64_t s) {
  if (s < 1024) return fmt::format("{} o", s);
  // Whole units, rounded down: 1536 gives "1 Ko". From 1048576 on there is one decimal, so 1572864
  // gives "1.5 Mo".
  if (s < 1048576) return fmt::format("{} Ko", s / 1024);
  if (s < 1073741824) return fmt::format("{:.1f} Mo", static_cast<double>(s) / 1048576.0);
  return fmt::format("{:.1f} Go", static_cast<double>(s) / 1073741824.0);
}

}  // namespace calv
