// The person's pictures and videos folders, as their desktop names them in user-dirs.dirs,
// with the program's own folder inside.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace calv {

// `key` (XDG_VIDEOS_DIR, XDG_PICTURES_DIR) from "user-dirs.dirs" of the configuration folder
// when it names an existing folder; else the first of `fallbacks` that exists in the home,
// else the last of them in the home; then "Calvanesse" inside. Nothing is created.
std::filesystem::path user_media_dir(std::string_view key, std::initializer_list<std::string_view> fallbacks);

}  // namespace calv
