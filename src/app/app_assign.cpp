// The credential assignment dialog's opening. It arrives with the dialog; until then
// nothing opens.
#include "app/app.hpp"

namespace calv {

void App::open_assign_credentials(std::optional<std::pair<AssignScope, std::uint64_t>>) {}

}  // namespace calv
