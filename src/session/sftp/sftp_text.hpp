// The text side of driving the OpenSSH sftp client: quoting arguments for its command line,
// telling messages from listing and progress lines, reading `ls -la` lines, and the checks
// that keep a command on one line and a listed name inside the folder it is joined to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calv {

// One line of a listing.
struct SftpEntry {
  std::string name;
  std::string date;  // the three date fields joined by single spaces
  std::uint64_t size = 0;
  bool is_dir = false;
  friend bool operator==(const SftpEntry&, const SftpEntry&) = default;
};

// The argument between double quotes, a backslash and a double quote each preceded by a
// backslash. sftp reads every character between the quotes literally, globbing ones included.
std::string sftp_quote(std::string_view text);

// False for listing lines, progress lines and blank lines; true for messages.
bool sftp_keep_line(std::string_view line);

// One `ls -la` line as an entry; nothing for other lines and for "." and "..".
std::optional<SftpEntry> parse_sftp_ls_line(std::string_view line);

// Folders first, then by lower-cased name; equal keys keep their order.
void sort_sftp_listing(std::vector<SftpEntry>& entries);

// What one command's answer says, once its closing marker came: the lines the command itself
// printed and the folder the `pwd` sent after it reported. `lines` is everything sftp printed
// since `command`, `pwd` and `!echo {marker}` were sent, the marker's own line left out; sftp
// repeats each command after its prompt ("sftp> pwd"). The server cannot write the marker (a
// local command prints it), but it can put any line inside a listing through a name that holds
// a line break: the answer is read from the end, the `pwd` answer being the last "Remote
// working directory: " line (lines after it continue a folder name holding a line break).
struct SftpAnswer {
  std::vector<std::string> lines;
  std::optional<std::string> cwd;
};
SftpAnswer split_sftp_answer(std::vector<std::string> lines, std::string_view command, std::string_view marker);

// An `ls -la` answer: its entries (sorted), the messages around them, and how many names were
// left out for holding a control character. A name's line break shows as a line after a
// listing line that is no listing line: that line and the entry before it are dropped.
struct SftpListing {
  std::vector<SftpEntry> entries;
  std::vector<std::string> messages;
  std::size_t dropped = 0;
};
SftpListing parse_sftp_listing(const std::vector<std::string>& lines);

// True when the text holds a control character (U+0000 to U+001F or U+007F). sftp reads one
// command per line, so such an argument could end the command and start another.
bool has_control_char(std::string_view text) noexcept;

// True when a name from the server can be used as one component of a local path: not empty,
// not "." or "..", without "/" and without a control character.
bool is_plain_file_name(std::string_view name) noexcept;

// The name with every control character shown as "?", for messages.
std::string printable_name(std::string_view name);

// "{} o", "{} Ko", "{} Mo" or "{} Go" as the file panel shows a size.
std::string format_sftp_size(std::uint64_t bytes);

}  // namespace calv
