// The file-transfer panels of the open SSH sessions and the file chooser of an upload.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "session/sftp/sftp_session.hpp"
#include "ui/picker.hpp"

namespace calv {

struct SftpState {
  std::map<std::uint64_t, SftpSession> sftp_panels;  // session id -> its panel, at most one each
  std::optional<FilePick> upload_pick;                // the chooser of files to upload, target = session id
};

}  // namespace calv
