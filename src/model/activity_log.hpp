// The activity log: short French sentences with their time, marked when the AI control caused
// them, optionally copied to the system log, bounded in age and length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "model/data.hpp"

namespace calv {

inline constexpr std::size_t kMaxLogLines = 2000;

// Appends a line (unless Settings.activity_log is off), copies it to the system log when
// Settings.log_syslog is on ("[IA] " before AI lines there only), then prunes. `by_ai`: the
// change comes from a frame whose input the AI control gave; the caller knows it, the data
// set does not.
void log_activity(Data& data, std::string text, bool by_ai, const Clock& clock = system_clock());
// The same for a text the caller keeps.
void log_activity_str(Data& data, std::string_view text, bool by_ai, const Clock& clock = system_clock());

// Removes the leading run of lines older than log_keep_days days (0 counts as 1), and the
// oldest lines beyond 2000, in one step.
void prune_log(Data& data, const Clock& clock = system_clock());

// Sends one line to the system log: ident "calvanesse", LOG_PID, LOG_AUTHPRIV, LOG_INFO,
// NUL bytes replaced by spaces, the text passed through "%s". Best effort, silent.
void syslog_line(std::string_view line);

}  // namespace calv
