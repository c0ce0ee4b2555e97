#include "ui/picker.hpp"

namespace calv {

std::optional<PickResult> run_portal(const PickerRequest&) { return std::nullopt; }

}  // namespace calv
