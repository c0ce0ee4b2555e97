/*
 * Turns raw terminal output into readable text and appends it to a log file framed by a header and
 * a trailer line. Each chunk passes through a filter twice: the first pass drops escape sequences
 * and control characters, the second settles line endings. The filter's state outlives the chunk,
 * so chunks must arrive in the order the terminal produced them.
 */
#include "session/record/term_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/os_error.hpp"
#include "session/record/record_names.hpp"
#include "session/record/write_all.hpp"

namespace calv {

namespace {


constexpr std::string_view kLogTime = "%d/%m/%Y %H:%M:%S";

}  // namespace

std::string TermLogFilter::filter(std::string_view chunk) {
  // Pass 1: escape sequences and control characters.
  std::string kept;
  kept.reserve(chunk.size());
  for (const char ch : chunk) {
    const auto c = static_cast<unsigned char>(ch);
    switch (escape_) {
      case Escape::Text:
        if (c == 0x08) {
          if (!kept.empty()) kept.pop_back();
        } else if (c == '\t' || c == '\n' || c == '\r') {
          kept += ch;
        } else if (c == 0x1B) {
          escape_ = Escape::AfterEsc;
        } else if (c >= 0x20 && c != 0x7F) {
          // Bytes from 0x80 up pass too, so UTF-8 text stays intact.
          kept += ch;
        }
        break;
      case Escape::AfterEsc:
        if (c == '[') {
          escape_ = Escape::Csi;
        } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          escape_ = Escape::String;
        } else if (c == '#' || c == '%' || c == '(' || c == ')' || c == '*' || c == '+') {
          escape_ = Escape::SwallowOne;
        } else {
          escape_ = Escape::Text;
        }
        break;
      case Escape::Csi:
        // A CSI sequence ends at its first byte from 0x40 to 0x7E. In ESC [ 3 1 m the digits leave
        // the state alone and the m closes it, so nothing of it is kept.
        if (c >= 0x40 && c <= 0x7E) escape_ = Escape::Text;
        break;
      case Escape::String:
        if (c == 0x07) {
          escape_ = Escape::Text;
        } else if (c == 0x1B) {
          escape_ = Escape::StringEsc;
        }
        break;
      case Escape::StringEsc: escape_ = c == '\\' ? Escape::Text : Escape::String; break;
      case Escape::SwallowOne: escape_ = Escape::Text; break;
    }
  }
  // Pass 2: line endings.
  std::string out;
  out.reserve(kept.size() + kept.size() / 8);
  for (const char ch : kept) {
    if (ch == '\n') {
      out += '\n';
      cr_pending_ = false;
      at_line_start_ = true;
    } else if (ch == '\r') {
      cr_pending_ = true;
    } else {
      // "ab\rcd" becomes "ab\ncd", while in "ab\r\n" the line feed clears the pending return and
      // one break comes out. A return at the start of a line adds no blank line.
      if (cr_pending_ && !at_line_start_) out += '\n';
      out += ch;
      cr_pending_ = false;
      at_line_start_ = false;
    }
  }
  return out;
}

Result<TermLog> TermLog::open(const std::filesystem::path& folder, std::string_view name, std::string_view target,
                              const Clock& clock) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()));
  // Read once, so that the file name and the header carry the same time.
  const std::int64_t now = clock.now_unix();
  TermLog log;
  log.path_ = folder / (stamped_stem(clock, now, name) + ".log");
  // Never through a link: a link planted under the expected name must not make the session's
  // output land in another file.
  const int fd = ::open(log.path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error_text());
  log.fd_.reset(fd);
  log.clock_ = &clock;
  const std::string header =
      fmt::format("=== {} \u2014 {} \u2014 début {} ===\n", name, target, local_time_text(clock, now, kLogTime));
  if (!write_all(fd, header)) {
    // The text is taken before the descriptor is closed, since closing may change errno.
    std::string why = last_os_error_text();
    // Emptied before returning: otherwise the destructor's close() would try to add a trailer to
    // the failed log.
    log.fd_.reset();
    return fail(std::move(why));
  }
  return log;
}

void TermLog::write(std::string_view chunk) {
  if (!fd_) return;
  const std::string out = filter_.filter(chunk);
  if (!out.empty()) (void)write_all(fd_.get(), out);
}

void TermLog::close() {
  if (!fd_) return;
  (void)write_all(fd_.get(),
                  fmt::format("\n=== fin {} ===\n", local_time_text(*clock_, clock_->now_unix(), kLogTime)));
  fd_.reset();
}

}  // namespace calv
