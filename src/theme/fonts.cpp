#include "theme/fonts.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <future>
#include <map>
#include <system_error>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>

#include "base/utf8.hpp"
#include "theme/gui_context.hpp"
#include "theme/icon_font.hpp"
#include "theme/look.hpp"
#include "theme/theme.hpp"

namespace calv {

namespace {

// Where the stand-ins for a toolkit's own fallback faces live on Debian (fonts-dejavu-core,
// fonts-symbola, fonts-hack). No colour emoji face: ImGui here keeps characters in 16 bits,
// which leaves out nearly every emoji, and cannot draw colour bitmaps from its atlas.
constexpr const char* toolkit_proportional_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* toolkit_emoji_symbols_path =
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
constexpr const char* toolkit_mono_path = "/usr/share/fonts/truetype/hack/Hack-Regular.ttf";

// Characters rasterised from text faces. ImGui rasterises every character of its ranges up front,
// so the ranges are what the screens write: Latin with French, Greek and Cyrillic, punctuation,
// currency, letter-like signs, arrows, mathematical and technical signs, box drawing, blocks,
// shapes, symbols and dingbats. The private-use area is left to the icon font alone, so no text
// face shadows an icon.
const ImWchar text_ranges[] = {0x0020, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x20CF,
                               0x2100, 0x23FF, 0x2500, 0x27BF, 0xFFFD, 0xFFFD, 0};
// The terminal's font also gets Braille patterns, which text-mode graphs draw with.
const ImWchar mono_ranges[] = {0x0020, 0x036F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x20CF,
                               0x2100, 0x23FF, 0x2500, 0x27BF, 0x2800, 0x28FF, 0xFFFD, 0xFFFD, 0};
// Small text, headings and icon runs: Latin, punctuation, the euro, arrows, the minus sign,
// check marks.
const ImWchar short_text_ranges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF,
                                     0x2212, 0x2212, 0x2713, 0x2718, 0xFFFD, 0xFFFD, 0};
// Pairs of (first, last) over the icon code points in use, ended by 0; ImGui keeps the pointer.
const ImWchar* icon_ranges() {
  static const std::vector<ImWchar> ranges = [] {
    std::vector<char32_t> cps(interface_glyphs().begin(), interface_glyphs().end());
    std::sort(cps.begin(), cps.end());
    std::vector<ImWchar> r;
    for (char32_t cp : cps) {
      if (!r.empty() && r.back() + 1u == cp) {
        r.back() = static_cast<ImWchar>(cp);
      } else {
        r.push_back(static_cast<ImWchar>(cp));
        r.push_back(static_cast<ImWchar>(cp));
      }
    }
    r.push_back(0);
    return r;
  }();
  return ranges.data();
}

// The atlas reads the font files again whenever it rebuilds: they stay for the whole process,
// whichever window's atlas asked for them.
KeptFiles g_kept_files;

std::string trim(std::string_view s) {
  auto ws = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && ws(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && ws(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

struct ContextScope {
  ImGuiContext* saved;
  explicit ContextScope(ImGuiContext* ctx) : saved(ImGui::GetCurrentContext()) {
    if (ctx) ImGui::SetCurrentContext(ctx);
  }
  ~ContextScope() { ImGui::SetCurrentContext(saved); }
};

}  // namespace

const FontFile* FontSet::find(std::string_view name) const {
  for (const FontFile& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

std::optional<std::string> fc_match_path(std::string_view pattern, const CommandRunner& run) {
  std::optional<std::string> out = run({"fc-match", "-f", "%{file}", std::string(pattern)});
  if (!out) return std::nullopt;
  std::string path = trim(sanitize_utf8(*out));
  if (!path.ends_with(".ttf") && !path.ends_with(".otf")) return std::nullopt;
  return path;
}

std::optional<std::vector<unsigned char>> read_font_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  unsigned char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.insert(bytes.end(), buf, buf + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      break;
    }
  }
  ::close(fd);
  return bytes;
}

std::optional<std::vector<unsigned char>> toolkit_text_font() {
  return read_font_file(toolkit_proportional_path);
}

std::optional<std::vector<unsigned char>> fc_match_font(std::string_view pattern, const CommandRunner& run) {
  std::optional<std::string> path = fc_match_path(pattern, run);
  if (!path) return std::nullopt;
  return read_font_file(*path);
}

namespace {
constexpr const char* ui_family_candidates[] = {"Inter", "Cantarell", "Noto Sans", "Ubuntu"};
}  // namespace

std::string choose_ui_family(const CommandRunner& run) {
  for (const char* family : ui_family_candidates) {
    std::optional<std::string> out = run({"fc-list", std::string(family) + ":style=Regular"});
    if (out && !out->empty()) return family;
  }
  return "sans-serif";
}

bool add_font_file(FontSet& set, std::string_view name, std::optional<std::vector<unsigned char>> bytes) {
  if (!bytes) return false;
  // An empty file is no font; FreeType would refuse it and ImGui asserts on it.
  if (bytes->empty()) return false;
  set.files.push_back(FontFile{std::string(name),
                               std::make_shared<const std::vector<unsigned char>>(std::move(*bytes))});
  return true;
}

FontSet collect_fonts(const CommandRunner& run) {
  FontSet set;
  add_font_file(set, font_toolkit_proportional, read_font_file(toolkit_proportional_path));
  add_font_file(set, font_toolkit_emoji_symbols, read_font_file(toolkit_emoji_symbols_path));
  add_font_file(set, font_toolkit_mono, read_font_file(toolkit_mono_path));

  // Each fontconfig program spends most of its time loading its configuration: the runs that
  // do not depend on the family choice go at the same time as it. When no thread can be
  // started, the same runs go one after the other.
  auto later = [](auto job) {
    try {
      return std::async(std::launch::async, job);
    } catch (const std::system_error&) {
      return std::async(std::launch::deferred, job);
    }
  };
  auto mono = later([&] { return fc_match_font("monospace", run); });
  auto sym = later([&] { return fc_match_font("DejaVu Sans", run); });
  const std::string family = choose_ui_family(run);
  auto sb = later([&] { return fc_match_font(family + ":weight=demibold", run); });
  add_font_file(set, font_ui, fc_match_font(family + ":style=Regular", run));
  add_font_file(set, font_ui_sb, sb.get());
  add_font_file(set, font_mono, mono.get());
  add_font_file(set, font_sym, sym.get());

  std::span<const unsigned char> icons = icon_font_bytes();
  add_font_file(set, font_icons, std::vector<unsigned char>(icons.begin(), icons.end()));
  return set;
}

FontFamilies build_families(const FontSet& set) {
  auto keep = [&](std::initializer_list<std::string_view> names) {
    std::vector<std::string> out;
    for (std::string_view n : names)
      if (n == font_toolkit_builtin || set.has(n)) out.emplace_back(n);
    return out;
  };
  FontFamilies f;
  f.proportional = keep({font_ui, font_toolkit_proportional, font_toolkit_emoji, font_toolkit_emoji_symbols,
                         font_toolkit_builtin, font_sym, font_icons});
  f.monospace = keep({font_mono, font_toolkit_mono, font_toolkit_proportional, font_toolkit_emoji,
                      font_toolkit_emoji_symbols, font_toolkit_builtin, font_sym});
  f.sb = keep({font_ui_sb});
  f.sb.insert(f.sb.end(), f.proportional.begin(), f.proportional.end());
  f.icons = keep({font_icons});
  for (const std::string& n : f.proportional)
    if (n != font_icons) f.icons.push_back(n);
  return f;
}

namespace {

// One ImGui font made of the family's faces merged in order (ImGui never lets a later face
// replace a glyph an earlier one gave).
enum class Coverage { Full, Mono, Short };

// A file that ends in .ttf but is no font would make ImGui's whole atlas build fail, and the
// interface would have no text at all: such a face is left out like an unreadable one.
bool face_usable(const std::vector<unsigned char>& bytes) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return false;
  FT_Face face = nullptr;
  const bool ok = FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) == 0 &&
                  face->num_glyphs > 0 && (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0;
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return ok;
}

ImFont* build_family_font(ImFontAtlas* atlas, const FontSet& set, const std::vector<std::string>& names,
                          float pixels, Coverage coverage,
                          std::map<const std::vector<unsigned char>*, bool>& usable, KeptFiles& kept) {
  ImFont* font = nullptr;
  std::vector<const std::vector<unsigned char>*> used;
  for (const std::string& name : names) {
    ImFontConfig cfg;
    cfg.SizePixels = pixels;
    cfg.MergeMode = font != nullptr;
    cfg.PixelSnapH = true;
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1fpx", name.c_str(), pixels);
    ImFont* added = nullptr;
    if (name == font_toolkit_builtin) {
      cfg.GlyphRanges = atlas->GetGlyphRangesDefault();
      added = atlas->AddFontDefault(&cfg);
    } else {
      const FontFile* file = set.find(name);
      if (!file) continue;
      // The same file under two names (DejaVu Sans is both a stand-in and "sym") adds nothing.
      const std::vector<unsigned char>* bytes = file->bytes.get();
      auto known = usable.find(bytes);
      if (known == usable.end()) known = usable.emplace(bytes, face_usable(*bytes)).first;
      if (!known->second) continue;
      bool seen = std::any_of(used.begin(), used.end(), [&](const std::vector<unsigned char>* u) {
        return u == bytes || (u->size() == bytes->size() && std::memcmp(u->data(), bytes->data(), u->size()) == 0);
      });
      if (seen) continue;
      used.push_back(bytes);
      kept.push_back(file->bytes);
      cfg.FontData = const_cast<unsigned char*>(bytes->data());
      cfg.FontDataSize = static_cast<int>(bytes->size());
      cfg.FontDataOwnedByAtlas = false;
      const bool main_face = name == font_ui || name == font_ui_sb || name == font_mono;
      cfg.GlyphRanges = name == font_icons            ? icon_ranges()
                        : coverage == Coverage::Short ? short_text_ranges
                        : coverage == Coverage::Mono  ? mono_ranges
                                                      : text_ranges;
      // The interface faces keep FreeType's hinting for crisp small Latin text; icons and symbol
      // fallbacks, thousands of glyphs, are drawn unhinted, which is three times faster.
      cfg.FontBuilderFlags = main_face ? 0u : static_cast<unsigned>(ImGuiFreeTypeBuilderFlags_NoHinting);
      added = atlas->AddFont(&cfg);
    }
    if (!font) font = added;
  }
  return font;
}

}  // namespace

namespace {

// Fills `atlas` with every family at every size and builds it. Touches no GUI context and
// no shared state, so it can run on a thread while the window opens.
std::vector<BuiltFont> fill_atlas(ImFontAtlas* atlas, const FontSet& set, float raster_scale, KeptFiles& kept) {
  atlas->Clear();
  // FreeType draws every face: the OpenType (CFF) files fontconfig often picks, such as Inter,
  // are beyond what ImGui's built-in rasteriser handles well.
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = 0;

  const FontFamilies fam = build_families(set);
  const TextSizes sizes;
  struct Plan {
    FontFamily family;
    const std::vector<std::string>* names;
    float size;
    Coverage coverage;
  };
  const Plan plans[] = {
      {FontFamily::Proportional, &fam.proportional, sizes.body, Coverage::Full},
      {FontFamily::Proportional, &fam.proportional, sizes.small, Coverage::Short},
      {FontFamily::Semibold, &fam.sb, sizes.button, Coverage::Short},
      {FontFamily::Semibold, &fam.sb, sizes.heading, Coverage::Short},
      {FontFamily::Monospace, &fam.monospace, sizes.monospace, Coverage::Mono},
      {FontFamily::Icons, &fam.icons, 14.0f, Coverage::Short},
      {FontFamily::Icons, &fam.icons, 24.0f, Coverage::Short},
  };
  std::vector<BuiltFont> built;
  std::map<const std::vector<unsigned char>*, bool> usable;
  for (const Plan& p : plans) {
    ImFont* f = build_family_font(atlas, set, *p.names, p.size * raster_scale, p.coverage, usable, kept);
    if (f) built.push_back(BuiltFont{p.family, p.size, f});
  }
  if (!atlas->Build()) {
    // Last resort, never expected: ImGui's own face alone, so there is still text.
    atlas->Clear();
    built.clear();
    ImFontConfig cfg;
    cfg.SizePixels = sizes.body * raster_scale;
    ImFont* f = atlas->AddFontDefault(&cfg);
    atlas->Build();
    for (FontFamily fam_id : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Semibold, FontFamily::Icons})
      built.push_back(BuiltFont{fam_id, sizes.body, f});
  }
  return built;
}

void use_built_fonts(std::vector<BuiltFont> built, float raster_scale) {
  GuiContextState& gui = gui_context_state();
  gui.fonts = std::move(built);
  gui.font_raster = raster_scale;
  ImGuiIO& io = ImGui::GetIO();
  io.FontDefault = gui.fonts.empty() ? nullptr : gui.fonts.front().font;
  io.FontGlobalScale = gui.zoom / gui.font_raster;
}

float usable_raster(float raster_scale) { return raster_scale > 0.0f ? raster_scale : 1.0f; }

}  // namespace

void install_font_set(ImGuiContext* ctx, const FontSet& set, float raster_scale) {
  ContextScope scope(ctx);
  raster_scale = usable_raster(raster_scale);
  std::vector<BuiltFont> built = fill_atlas(ImGui::GetIO().Fonts, set, raster_scale, g_kept_files);
  use_built_fonts(std::move(built), raster_scale);
}

PrebuiltFonts prebuild_fonts(const FontSet& set, float raster_scale) {
  PrebuiltFonts out;
  out.raster_scale = usable_raster(raster_scale);
  out.atlas = std::make_unique<ImFontAtlas>();
  out.built = fill_atlas(out.atlas.get(), set, out.raster_scale, out.files);
  return out;
}

bool install_prebuilt_fonts(ImGuiContext* ctx, PrebuiltFonts& fonts, float raster_scale) {
  ContextScope scope(ctx);
  if (!fonts.atlas || fonts.built.empty() || ImGui::GetIO().Fonts != fonts.atlas.get() ||
      std::fabs(usable_raster(raster_scale) - fonts.raster_scale) > 0.01f) {
    return false;
  }
  // The atlas reads its font files again when a later zoom change rebuilds it.
  g_kept_files.insert(g_kept_files.end(), fonts.files.begin(), fonts.files.end());
  fonts.files.clear();
  use_built_fonts(std::move(fonts.built), fonts.raster_scale);
  fonts.built.clear();
  return true;
}

void install_fonts(ImGuiContext* ctx, float raster_scale, const CommandRunner& run) {
  install_font_set(ctx, collect_fonts(run), raster_scale);
}

float font_raster_scale() { return gui_context_state().font_raster; }

FontRef family_font(FontFamily family, float size) {
  const BuiltFont* best = nullptr;
  for (const BuiltFont& b : gui_context_state().fonts) {
    if (b.family != family) continue;
    // Smallest built size that is not smaller than asked for; else the largest.
    if (!best) {
      best = &b;
    } else if (b.size >= size && (best->size < size || b.size < best->size)) {
      best = &b;
    } else if (best->size < size && b.size > best->size) {
      best = &b;
    }
  }
  if (!best) return FontRef{};
  return FontRef{best->font, size};
}

FontRef text_style_font(TextStyle style) {
  const TextSizes s;
  switch (style) {
    case TextStyle::Small: return family_font(FontFamily::Proportional, s.small);
    case TextStyle::Body: return family_font(FontFamily::Proportional, s.body);
    case TextStyle::Button: return family_font(FontFamily::Proportional, s.button);
    case TextStyle::Heading: return family_font(FontFamily::Semibold, s.heading);
    case TextStyle::Monospace: return family_font(FontFamily::Monospace, s.monospace);
  }
  return FontRef{};
}

FontRef semibold_font(float size) { return family_font(FontFamily::Semibold, size); }

ImVec2 icon_text(std::string_view glyphs, float size, std::optional<Rgba> color) {
  FontRef ref = family_font(FontFamily::Icons, size);
  if (!ref.font || !ImGui::GetCurrentContext()) return ImVec2(0, 0);
  const float px = size * pixels_per_point();
  const char* b = glyphs.data();
  const char* e = b + glyphs.size();
  ImVec2 extent = ref.font->CalcTextSizeA(px, FLT_MAX, 0.0f, b, e);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImU32 col = color ? to_imu32(*color) : ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::GetWindowDrawList()->AddText(ref.font, px, pos, col, b, e);
  ImGui::Dummy(extent);
  return extent;
}

void share_installed_fonts(ImGuiContext* from, ImGuiContext* to) {
  const GuiContextState& source = gui_context_state(from);
  GuiContextState& target = gui_context_state(to);
  target.fonts = source.fonts;
  target.font_raster = source.font_raster;
  ImGuiIO& io = to->IO;
  io.FontDefault = from->IO.FontDefault;
  io.FontGlobalScale = target.zoom / target.font_raster;
}

}  // namespace calv
