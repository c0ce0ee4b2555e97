/*
 * Passes textures and screenshots between the screens and the ShellFrame; an invalid picture is
 * not uploaded and, like a zero id, yields an empty handle.
 */
#include "ui/frame_images.hpp"

namespace calv {

TextureHandle ctx_load_texture(ShellFrame& frame, std::string_view name, const RgbaImage& image) {
  if (!image.valid()) return {};
  std::uintptr_t id = frame.textures().load(name, image);
  if (id == 0) return {};
  return {id, {static_cast<float>(image.width), static_cast<float>(image.height)}};
}

std::vector<std::shared_ptr<const RgbaImage>> ctx_screenshot_images(const ShellFrame& frame) {
  return frame.screenshots();
}

}  // namespace calv
