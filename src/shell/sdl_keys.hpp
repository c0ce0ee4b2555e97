// SDL key codes and modifier bits to our own Key and Modifiers.
#pragma once

#include <SDL.h>

#include "shell/frame_input.hpp"

namespace calv {

Key key_from_sdl(SDL_Keycode code);
Modifiers mods_from_sdl(Uint16 mod);

}  // namespace calv
