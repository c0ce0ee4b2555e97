// Pictures a frame hands to the GUI or receives from the window: named textures (the
// ribbon's logo, the recording player's frame) and the window screenshots delivered with
// this frame's input.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/frame_input.hpp"
#include "shell/shell_client.hpp"

namespace calv {

struct TextureHandle {
  std::uintptr_t id = 0;  // for ImGui::Image; 0 when the picture was empty
  Vec2 size;              // pixels
  explicit operator bool() const { return id != 0; }
};

// Uploads the picture as the named texture (linear filtering, edges clamped, no mipmaps),
// replacing the texture of the same name. The shell keeps it alive until it is replaced
// or the window ends, so the handle stays valid for the frames that draw it.
TextureHandle ctx_load_texture(ShellFrame& frame, std::string_view name, const RgbaImage& image);

// The screenshots the window delivered with this frame's input, in the order received.
std::vector<std::shared_ptr<const RgbaImage>> ctx_screenshot_images(const ShellFrame& frame);

}  // namespace calv
