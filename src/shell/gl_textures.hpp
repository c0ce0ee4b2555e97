// The textures of the real window (gui_shell.cpp): OpenGL textures in the window's context (current when
// any call is made), deleted with the store.
#pragma once

#include <memory>

#include "shell/textures.hpp"

namespace calv {

std::unique_ptr<TextureStore> make_gl_texture_store();

}  // namespace calv
