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
  // Writes `image` into the loaded texture `name` with its top-left corner at (x, y): only
  // that part is sent. False, and nothing written, when there is no such texture or the image
  // does not lie inside it.
  virtual bool update(std::string_view name, int x, int y, const RgbaImage& image) = 0;
  // The id of a loaded texture, or 0.
  virtual std::uintptr_t find(std::string_view name) const = 0;
  virtual void remove(std::string_view name) = 0;
  // What the texture holds, where the store keeps a copy (the headless shell does, for tests);
  // null otherwise.
  virtual const RgbaImage* pixels(std::string_view) const { return nullptr; }
};

}  // namespace calv
