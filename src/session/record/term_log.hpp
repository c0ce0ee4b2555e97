// The plain-text log of a terminal session: a header line, the output without escape
// sequences and control characters (carriage returns turned into line breaks), a trailer
// line. Never encrypted. Written without buffering, one write per chunk of output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/fd.hpp"
#include "base/result.hpp"

namespace calv {

// The filter of the log's body, kept between chunks so that a sequence or a line ending cut
// between two chunks is handled as if it had come whole.
class TermLogFilter {
 public:
  enum class Escape : std::uint8_t { Text, AfterEsc, Csi, String, StringEsc, SwallowOne };

  // The text to append for this chunk.
  std::string filter(std::string_view chunk);

  Escape escape() const { return escape_; }
  bool cr_pending() const { return cr_pending_; }
  bool at_line_start() const { return at_line_start_; }

 private:
  Escape escape_ = Escape::Text;
  bool cr_pending_ = false;
  bool at_line_start_ = true;
};

class TermLog {
 public:
  // Creates `folder` with its parents, opens "<stamp>_<name>.log" in it for appending
  // (created 0600, never through a symbolic link) and writes the header line.
  static Result<TermLog> open(const std::filesystem::path& folder, std::string_view name, std::string_view target,
                              const Clock& clock = system_clock());

  TermLog(TermLog&&) noexcept = default;
  TermLog& operator=(TermLog&&) = delete;
  ~TermLog() { close(); }

  // Filters the chunk and appends what is left in one write; errors are ignored.
  void write(std::string_view chunk);
  // Writes the trailer and closes the file; once.
  void close();

  const std::filesystem::path& path() const { return path_; }

 private:
  TermLog() = default;

  UniqueFd fd_;
  std::filesystem::path path_;
  TermLogFilter filter_;
  const Clock* clock_ = nullptr;
};

}  // namespace calv
