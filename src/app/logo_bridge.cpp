/*
 * Forwards both calls to the theme's logo code; logo_rgba keeps only the image's pixels.
 */
#include "app/logo_bridge.hpp"

#include "theme/logo.hpp"

namespace calv {

std::vector<std::uint8_t> logo_rgba(int size) { return app_logo_image(size).pixels; }

Result<void> write_logo_file(const std::string& path, int size) { return write_logo_png(path, size); }

}  // namespace calv
