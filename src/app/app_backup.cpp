// Backups of the data set: the entry points the housekeeping step calls. They arrive with
// the backup destinations; until then no destination is ever due.
#include "app/app.hpp"

namespace calv {

std::vector<std::uint64_t> App::collect_due_backup_targets() const { return {}; }
void App::start_backup(std::uint64_t) {}

}  // namespace calv
