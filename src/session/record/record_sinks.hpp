// A terminal session's text log and recording as outputs of the session: every chunk of
// output goes to both, grid size changes to the recording. Each writes its file on a thread
// of its own; closing the sink waits until everything handed to it is on disk.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "session/term/term_session.hpp"

namespace calv {

Result<std::unique_ptr<TermOutputSink>> open_text_log_sink(const std::filesystem::path& folder, std::string_view name,
                                                           std::string_view target,
                                                           const Clock& clock = system_clock());

// A recording of `kind` in `folder`, sealed under `key` when given. Output becomes 'o'
// events, sizes 'r' events.
Result<std::unique_ptr<TermOutputSink>> create_recorder_sink(const std::filesystem::path& folder,
                                                             std::string_view kind, std::string_view name,
                                                             std::string_view target, const SecretKey* key,
                                                             const Clock& clock = system_clock());

}  // namespace calv
