// The file-transfer side panel of an SSH session. The panel and its sftp client arrive with
// the file transfers; until then nothing opens.
#include "app/app.hpp"

namespace calv {

void App::open_sftp_panel(std::uint64_t) {}

}  // namespace calv
