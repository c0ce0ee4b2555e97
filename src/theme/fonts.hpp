// The interface's typefaces: an installed sans-serif family picked through fontconfig (regular
// and semibold), a monospace font, a symbol fallback, the built-in icon font, and the stand-ins
// for the fallback fonts a toolkit usually carries. They are arranged in four families, each an
// ordered list in which a character missing from one font is taken from the next.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "theme/color.hpp"
#include "theme/command_output.hpp"

namespace calv {

// Font names.
inline constexpr std::string_view font_ui = "ui";
inline constexpr std::string_view font_ui_sb = "ui-sb";
inline constexpr std::string_view font_mono = "mono";
inline constexpr std::string_view font_sym = "sym";
inline constexpr std::string_view font_icons = "icons";
// Stand-ins for the toolkit's own fallback faces (ImGui carries only a small bitmap-like face,
// which closes every list as a last resort).
inline constexpr std::string_view font_toolkit_proportional = "toolkit-proportional";
inline constexpr std::string_view font_toolkit_emoji = "toolkit-emoji";
inline constexpr std::string_view font_toolkit_emoji_symbols = "toolkit-emoji-symbols";
inline constexpr std::string_view font_toolkit_mono = "toolkit-mono";
inline constexpr std::string_view font_toolkit_builtin = "toolkit-builtin";

struct FontFile {
  std::string name;
  // Whole TrueType or OpenType file (face 0). Shared and never changed.
  std::shared_ptr<const std::vector<unsigned char>> bytes;
};

struct FontSet {
  std::vector<FontFile> files;
  const FontFile* find(std::string_view name) const;
  bool has(std::string_view name) const { return find(name) != nullptr; }
};

struct FontFamilies {
  std::vector<std::string> proportional, monospace, sb, icons;
};

enum class FontFamily { Proportional, Monospace, Semibold, Icons };

// fc-match -f %{file} <pattern>: the path when it ends in ".ttf" or ".otf".
std::optional<std::string> fc_match_path(std::string_view pattern, const CommandRunner& run);
// The same, then the whole file; nothing when it cannot be read.
std::optional<std::vector<unsigned char>> fc_match_font(std::string_view pattern,
                                                        const CommandRunner& run = command_stdout);

// The first of Inter, Cantarell, Noto Sans, Ubuntu for which `fc-list "<family>:style=Regular"`
// prints something; else "sans-serif".
std::string choose_ui_family(const CommandRunner& run = command_stdout);

// Registers the bytes under the name when present; returns whether a font was added.
bool add_font_file(FontSet& set, std::string_view name,
                   std::optional<std::vector<unsigned char>> bytes);

// The toolkit's own text font (the stand-in its fallback list starts with); nothing when it
// cannot be read.
std::optional<std::vector<unsigned char>> toolkit_text_font();

// Reads a whole file; nothing when it cannot be read.
std::optional<std::vector<unsigned char>> read_font_file(const std::string& path);

// Steps 1 to 4 of the installation: every font that could be found, under its name. Calls `run`
// from several threads at once.
FontSet collect_fonts(const CommandRunner& run = command_stdout);

// The four family lists, each keeping only the fonts present in the set.
FontFamilies build_families(const FontSet& set);

// Builds the font atlas of `ctx` (current context when null) from the fonts found through
// fontconfig, rasterised at `raster_scale` pixels per point, and makes the body font the
// default. The shell uploads the atlas texture afterwards. Between installations ImGui scales
// the glyphs (FontGlobalScale = zoom / raster scale); a shell that wants sharp text after a
// zoom change installs again at pixels_per_point() and uploads the new texture. A font file
// FreeType cannot open is left out like an unreadable one.
void install_fonts(ImGuiContext* ctx, float raster_scale = 1.0f,
                   const CommandRunner& run = command_stdout);
// The same from a ready font set (tests, and callers that collected it already).
void install_font_set(ImGuiContext* ctx, const FontSet& set, float raster_scale = 1.0f);

// One font of the atlas: a family at a size in points.
struct BuiltFont {
  FontFamily family;
  float size;
  ImFont* font;
};
// The font files an atlas reads again whenever it is rebuilt.
using KeptFiles = std::deque<std::shared_ptr<const std::vector<unsigned char>>>;

// An atlas built before any GUI context exists: the program rasterises its fonts on a thread
// while the window and its GL context open, then creates the GUI context around this atlas.
struct PrebuiltFonts {
  std::unique_ptr<ImFontAtlas> atlas;
  float raster_scale = 1.0f;
  std::vector<BuiltFont> built;
  KeptFiles files;
};
// Builds the same atlas install_font_set would, away from any context. Safe on a thread of
// its own as long as no GUI context is current anywhere (ImGui's allocator counts
// allocations in the current context).
PrebuiltFonts prebuild_fonts(const FontSet& set, float raster_scale = 1.0f);
// Takes the prebuilt fonts into use when `ctx` was created around their atlas and the
// raster scale is the one they were built at; returns false (and changes nothing)
// otherwise, and the caller installs as usual. Once only: a later call returns false.
bool install_prebuilt_fonts(ImGuiContext* ctx, PrebuiltFonts& fonts, float raster_scale);

// Pixels per point the installed fonts were rasterised at (1 before installation).
float font_raster_scale();

// A context made around the font atlas of `from` (a detached window's) takes the fonts
// installed there: the same built fonts, raster scale and default font, scaled to its own
// zoom. Called before each of its frames, since an installation in `from` replaces the fonts.
void share_installed_fonts(ImGuiContext* from, ImGuiContext* to);

// A built font and the size in points the caller asked for.
struct FontRef {
  ImFont* font = nullptr;
  float size = 0;
};

enum class TextStyle { Small, Body, Button, Heading, Monospace };

// The family's font built closest to `size` (points), or nothing before installation.
FontRef family_font(FontFamily family, float size);
FontRef text_style_font(TextStyle style);
FontRef semibold_font(float size);

// Draws a glyph run in the icons family at `size` points as one layout item, in the colour of
// the surrounding text unless one is given. Returns the item's size in pixels.
ImVec2 icon_text(std::string_view glyphs, float size, std::optional<Rgba> color = std::nullopt);

}  // namespace calv
