// Named RGBA textures for ImGui::Image (the ribbon's logo, the recording player's frame).
// The store owns every texture until it is replaced, removed or the shell ends, so a
// texture id stays valid for the frames that draw it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/rgba_image.hpp"

namespace calv {

class TextureStore {
 public:
  virtual ~TextureStore() = default;
  // Uploads (or replaces) the named texture: linear filtering both ways, edges clamped,
  // no mipmaps. Returns the id to hand to ImGui (an ImTextureID), 0 for an invalid image.
  virtual std::uintptr_t load(std::string_view name, const RgbaImage& image) = 0;
  // The id of a loaded texture, or 0.
  virtual std::uintptr_t find(std::string_view name) const = 0;
  virtual void remove(std::string_view name) = 0;
};

}  // namespace calv
