/*
 * Appends lines to the activity list and trims it from the front, which relies on the oldest line
 * standing first. log_activity_str copies its text and hands over to log_activity, which sends the
 * line to syslog before moving the text into the list, then prunes.
 */
#include "model/activity_log.hpp"

#include <syslog.h>

#include <algorithm>
#include <mutex>

namespace calv {

void syslog_line(std::string_view line) {
  static std::once_flag opened;
  // Opened once and never closed: the identity string must outlive every later call.
  std::call_once(opened, [] { ::openlog("calvanesse", LOG_PID, LOG_AUTHPRIV); });
  std::string text(line);
  std::replace(text.begin(), text.end(), '\0', ' ');
  ::syslog(LOG_INFO, "%s", text.c_str());
}

void prune_log(Data& data, const Clock& clock) {
  const std::int64_t keep = data.settings.log_keep_days == 0 ? 1 : data.settings.log_keep_days;
  const std::int64_t cutoff = clock.now_unix() - keep * 86400;
  auto& log = data.log;
  std::size_t expired = 0;
  while (expired < log.size() && log[expired].time < cutoff) ++expired;
  const std::size_t over = log.size() > kMaxLogLines ? log.size() - kMaxLogLines : 0;
  // Both counts start at the front, so the larger covers the smaller: with 2010 lines of which 4
  // have expired, max(4, 10) removes 10.
  const std::size_t remove = std::max(expired, over);
  if (remove > 0) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(remove));
}

void log_activity(Data& data, std::string text, bool by_ai, const Clock& clock) {
  if (!data.settings.activity_log) return;
  if (data.settings.log_syslog) syslog_line(by_ai ? "[IA] " + text : text);
  data.log.push_back(LogLine{clock.now_unix(), std::move(text), by_ai});
  prune_log(data, clock);
}

void log_activity_str(Data& data, std::string_view text, bool by_ai, const Clock& clock) {
  log_activity(data, std::string(text), by_ai, clock);
}

}  // namespace calv
