/*
 * Checks the path of a font from lookup to glyph: a family is chosen, its files are read into a
 * FontSet, the set is ordered into fallback lists, and an ImGui atlas is built from it. The lookup
 * tests replace the fontconfig programs with a scripted runner and real temporary files, so they
 * don't depend on which fonts the machine has. The later tests need an ImGui context, because
 * styles and sizes are looked up only after an install. The last one builds the atlas on a thread
 * first and compares it, byte for byte, with an ordinary install.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "imgui_fixture.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

// Stands in for fontconfig: answers per (program, last argument); unknown calls print nothing;
// with `missing` set, no program can be started.
struct FakeFontconfig {
  // Both tables are keyed by the last argument alone, so a test writes only the pattern it cares
  // about: `list` answers fc-list and `match` answers every other program.
  std::map<std::string, std::string> list, match;
  bool missing = false;
  std::vector<std::vector<std::string>> calls;
  std::mutex mutex;  // collect_fonts runs several programs at once

  // The returned function holds `this`, so the fake must outlive every runner made from it. An
  // unknown pattern gives an empty string (the program ran and found nothing), while nullopt means
  // that it could not be run; the tests cover both outcomes.
  CommandRunner runner() {
    return [this](const std::vector<std::string>& argv) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      // Recorded before the `missing` check, so calls that fail to start are counted too.
      calls.push_back(argv);
      if (missing) return std::nullopt;
      const auto& table = argv[0] == "fc-list" ? list : match;
      auto it = table.find(argv.back());
      return it == table.end() ? std::string() : it->second;
    };
  }
};

// Gives each test a real directory for font files, since fc_match_font opens the path that the
// runner prints. The contents can be a few plain letters: at this stage bytes are read, not parsed
// as a font.
class FontFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's directory,
    // which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("calv_fonts_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& content) {
    // The stream is a temporary, closed at the end of this statement, so the bytes are on file
    // before the path is handed out.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return (dir_ / name).string();
  }
  fs::path dir_;
};

TEST(FontFamilyChoice, FirstFamilyThatFcListKnows) {
  FakeFontconfig fc;
  fc.list["Cantarell:style=Regular"] = "/x/Cantarell-VF.otf: Cantarell:style=Regular\n";
  fc.list["Noto Sans:style=Regular"] = "/x/NotoSans-Regular.ttf: Noto Sans:style=Regular\n";
  EXPECT_EQ(choose_ui_family(fc.runner()), "Cantarell");
  ASSERT_EQ(fc.calls.size(), 2u);  // Inter, then Cantarell
  EXPECT_EQ(fc.calls[0], (std::vector<std::string>{"fc-list", "Inter:style=Regular"}));

  FakeFontconfig none;
  EXPECT_EQ(choose_ui_family(none.runner()), "sans-serif");
  // Four lookups, each answered with nothing, come before the fallback name; the fallback is
  // returned although no lookup confirmed it.
  EXPECT_EQ(none.calls.size(), 4u);

  FakeFontconfig absent;
  absent.missing = true;
  EXPECT_EQ(choose_ui_family(absent.runner()), "sans-serif");
}

TEST_F(FontFiles, FcMatchAcceptsOnlyTtfAndOtf) {
  const std::string ttf = file("a.ttf", "TTF!");
  const std::string otf = file("b.otf", "OTF!");
  const std::string ttc = file("c.ttc", "TTC!");
  const std::string upper = file("d.TTF", "UP");
  FakeFontconfig fc;
  fc.match["p1"] = "  " + ttf + "\n";  // surrounding white space is trimmed
  fc.match["p2"] = otf;
  fc.match["p3"] = ttc;                  // a collection
  fc.match["p4"] = upper;                // only lower-case extensions count
  // This path is never created, so the extension passes and it is the read that fails.
  fc.match["p5"] = (dir_ / "gone.ttf").string();  // unreadable
  fc.match["p6"] = "";
  fc.match["p7"] = "/usr/share/fonts/X11/Type1/c0648bt_.pfb";
  auto run = fc.runner();
  EXPECT_EQ(fc_match_font("p1", run), (std::vector<unsigned char>{'T', 'T', 'F', '!'}));
  EXPECT_EQ(fc_match_font("p2", run), (std::vector<unsigned char>{'O', 'T', 'F', '!'}));
  for (const char* p : {"p3", "p4", "p5", "p6", "p7"}) EXPECT_FALSE(fc_match_font(p, run)) << p;
  EXPECT_EQ(fc.calls[0], (std::vector<std::string>{"fc-match", "-f", "%{file}", "p1"}));
  FakeFontconfig absent;
  absent.missing = true;
  EXPECT_FALSE(fc_match_font("p1", absent.runner()));
}

TEST_F(FontFiles, CollectUsesChosenFamilyPatterns) {
  FakeFontconfig fc;
  // Any output at all marks the family as known; the text is not a real fc-list line. Inter has no
  // entry and prints nothing, so Cantarell is chosen and its patterns are the ones matched below.
  fc.list["Cantarell:style=Regular"] = "x";
  fc.match["Cantarell:style=Regular"] = file("cr.otf", "regular");
  fc.match["Cantarell:weight=demibold"] = file("cb.otf", "semibold");
  fc.match["monospace"] = file("m.ttc", "collection");  // a collection: mono is absent
  fc.match["DejaVu Sans"] = file("s.ttf", "symbols");
  const FontSet set = collect_fonts(fc.runner());
  ASSERT_TRUE(set.has(font_ui));
  EXPECT_EQ(std::string(set.find(font_ui)->bytes->begin(), set.find(font_ui)->bytes->end()), "regular");
  EXPECT_EQ(std::string(set.find(font_ui_sb)->bytes->begin(), set.find(font_ui_sb)->bytes->end()), "semibold");
  EXPECT_FALSE(set.has(font_mono));
  EXPECT_TRUE(set.has(font_sym));
  ASSERT_TRUE(set.has(font_icons));
  // No entry above supplies the icon font; its size is that of the font built into the program,
  // which is why it is also there when fontconfig is not.
  EXPECT_EQ(set.find(font_icons)->bytes->size(), icon_font_size);

  // Nothing from fontconfig: the interface still has its stand-ins and the icon font.
  FakeFontconfig absent;
  absent.missing = true;
  const FontSet bare = collect_fonts(absent.runner());
  EXPECT_FALSE(bare.has(font_ui));
  EXPECT_FALSE(bare.has(font_ui_sb));
  EXPECT_TRUE(bare.has(font_icons));
}

TEST(FontFamilyLists, OrderAndAbsentFontsSkipped) {
  FontSet set;
  for (std::string_view n : {font_ui, font_ui_sb, font_mono, font_sym, font_icons, font_toolkit_proportional,
                             font_toolkit_emoji_symbols, font_toolkit_mono})
    add_font_file(set, n, std::vector<unsigned char>{1});
  // Empty bytes and an absent file are both refused with false, so neither name may turn up in the
  // lists compared below.
  EXPECT_FALSE(add_font_file(set, "empty", std::vector<unsigned char>{}));
  EXPECT_FALSE(add_font_file(set, "none", std::nullopt));
  const FontFamilies f = build_families(set);
  using V = std::vector<std::string>;
  // Order is priority: a glyph is taken from the first face that has it. "toolkit-builtin" is
  // listed though it was never added to the set.
  const V prop{"ui", "toolkit-proportional", "toolkit-emoji-symbols", "toolkit-builtin", "sym", "icons"};
  EXPECT_EQ(f.proportional, prop);
  EXPECT_EQ(f.monospace, (V{"mono", "toolkit-mono", "toolkit-proportional", "toolkit-emoji-symbols",
                            "toolkit-builtin", "sym"}));
  // Semibold is the whole proportional list with its own face in front, so a character missing
  // there still finds a regular one.
  V sb{"ui-sb"};
  sb.insert(sb.end(), prop.begin(), prop.end());
  EXPECT_EQ(f.sb, sb);
  EXPECT_EQ(f.icons, (V{"icons", "ui", "toolkit-proportional", "toolkit-emoji-symbols", "toolkit-builtin", "sym"}));

  // With every other file absent the lists shrink but never become empty, and monospace still gets
  // no icons.
  FontSet only_icons;
  add_font_file(only_icons, font_icons, std::vector<unsigned char>{1});
  const FontFamilies g = build_families(only_icons);
  EXPECT_EQ(g.proportional, (V{"toolkit-builtin", "icons"}));
  EXPECT_EQ(g.monospace, (V{"toolkit-builtin"}));
  EXPECT_EQ(g.sb, (V{"toolkit-builtin", "icons"}));
}

using InstalledFonts = test::ImGuiTest;

TEST_F(InstalledFonts, IconsComeFromTheIconFontExceptInMonospace) {
  install_fonts(ctx_);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_TRUE(atlas->IsBuilt());
  EXPECT_LE(atlas->TexWidth, 4096);
  EXPECT_LE(atlas->TexHeight, 4096);
  const FontRef body = text_style_font(TextStyle::Body);
  const FontRef heading = text_style_font(TextStyle::Heading);
  const FontRef mono = text_style_font(TextStyle::Monospace);
  const FontRef icons = family_font(FontFamily::Icons, 20);
  for (const FontRef* r : {&body, &heading, &mono, &icons}) ASSERT_NE(r->font, nullptr);
  EXPECT_EQ(ImGui::GetIO().FontDefault, body.font);
  EXPECT_FLOAT_EQ(heading.size, 20);
  EXPECT_FLOAT_EQ(body.font->FontSize, 14);
  EXPECT_FLOAT_EQ(mono.font->FontSize, 13.5f);
  EXPECT_NE(heading.font, body.font);

  // FindGlyphNoFallback returns null for a missing glyph. FindGlyph would return the fallback
  // glyph instead, and the monospace check could not tell the difference.
  for (ImWchar cp : {0xE256, 0xEAE8, 0xEDDE}) {
    EXPECT_NE(body.font->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
    EXPECT_NE(heading.font->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
    EXPECT_NE(icons.font->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
    EXPECT_EQ(mono.font->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
  }
  // French text and the symbols the screens use.
  for (ImWchar cp : {u'é', u'œ', u'«', u'…', u'’', u'·', u'─', u'│', u'✓', u'→'}) {
    EXPECT_NE(body.font->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
    EXPECT_NE(mono.font->FindGlyphNoFallback(cp), nullptr) << std::hex << cp;
  }
  // An icon glyph is as wide in a label as in the icons family at the same size.
  const ImFontGlyph* in_body = body.font->FindGlyphNoFallback(0xE256);
  const ImFontGlyph* in_icons = family_font(FontFamily::Icons, 14).font->FindGlyphNoFallback(0xE256);
  ASSERT_TRUE(in_body && in_icons);
  EXPECT_FLOAT_EQ(in_body->AdvanceX, in_icons->AdvanceX);
}

TEST_F(InstalledFonts, SizesPickNearestBuiltFont) {
  install_font_set(ctx_, collect_fonts([](const std::vector<std::string>&) { return std::nullopt; }));
  // A request gets the nearest size built for its family: 11 gives 12, and 13, midway between 12
  // and 14, goes to the larger. Beyond the largest size the largest is used, so 30 gives 14.
  EXPECT_FLOAT_EQ(family_font(FontFamily::Proportional, 11).font->FontSize, 12);
  EXPECT_FLOAT_EQ(family_font(FontFamily::Proportional, 13).font->FontSize, 14);
  EXPECT_FLOAT_EQ(family_font(FontFamily::Proportional, 30).font->FontSize, 14);
  EXPECT_FLOAT_EQ(semibold_font(15).font->FontSize, 20);
  // The FontRef keeps the size asked for, 15, beside a font built at 20; the text is then drawn at
  // 15/20 of its built size.
  EXPECT_FLOAT_EQ(semibold_font(15).size, 15);
  EXPECT_FLOAT_EQ(family_font(FontFamily::Icons, 8.96f).font->FontSize, 14);
  EXPECT_FLOAT_EQ(family_font(FontFamily::Icons, 40).font->FontSize, 24);
  // Without fontconfig, Latin text still has a face.
  EXPECT_NE(text_style_font(TextStyle::Body).font->FindGlyphNoFallback(u'é'), nullptr);
}

TEST_F(InstalledFonts, BrokenFontFileIsLeftOut) {
  // fc-match may name a damaged file: the rest of the set must still be installed.
  FontSet set = collect_fonts([](const std::vector<std::string>&) { return std::nullopt; });
  std::string junk = "this is not a font";
  // Adding succeeds because only absent or empty data is refused here; whether the bytes are a
  // usable font shows at installation.
  ASSERT_TRUE(add_font_file(set, font_ui, std::vector<unsigned char>(junk.begin(), junk.end())));
  // Cut after 4096 bytes, the file still begins like a real font, which is a different failure
  // from the plain text above.
  std::vector<unsigned char> truncated(icon_font_bytes().begin(), icon_font_bytes().begin() + 4096);
  ASSERT_TRUE(add_font_file(set, font_ui_sb, truncated));
  install_font_set(ctx_, set);
  ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  const FontRef body = text_style_font(TextStyle::Body);
  ASSERT_NE(body.font, nullptr);
  EXPECT_NE(body.font->FindGlyphNoFallback(u'é'), nullptr);
  // The semibold face was the truncated file, so this glyph has to come from the intact icon font
  // further down the list.
  EXPECT_NE(semibold_font(20).font->FindGlyphNoFallback(0xE256), nullptr);
}

TEST_F(InstalledFonts, RasterScaleKeepsPointSizes) {
  install_fonts(ctx_, 2.0f);
  EXPECT_FLOAT_EQ(font_raster_scale(), 2.0f);
  // Glyphs are built at 14 * 2 = 28 pixels and drawn with a global scale of 0.5, so text keeps its
  // 14 points but has twice the detail.
  EXPECT_FLOAT_EQ(text_style_font(TextStyle::Body).font->FontSize, 28);
  EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
  install_fonts(ctx_, 1.0f);
}


// The start-up path: the atlas is rasterised on a thread before any GUI context exists, and
// the context is then created around it. What it draws must be what installing draws.
TEST(PrebuiltFonts, SameAtlasAsInstallingTakenOnceAtItsRasterScale) {
  const FontSet set = collect_fonts([](const std::vector<std::string>&) { return std::nullopt; });
  ImGui::SetCurrentContext(nullptr);
  PrebuiltFonts pre;
  // The join comes before any read of `pre`, so the atlas is complete and visible to this thread.
  std::thread([&] { pre = prebuild_fonts(set, 1.0f); }).join();
  ASSERT_TRUE(pre.atlas && pre.atlas->IsBuilt());

  ImGuiContext* reference = ImGui::CreateContext();
  install_font_set(reference, set, 1.0f);
  ImGui::SetCurrentContext(reference);
  unsigned char* ref_pixels = nullptr;
  int ref_w = 0, ref_h = 0;
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&ref_pixels, &ref_w, &ref_h);
  // Copied because the reference context owns its atlas, and destroying the context frees these
  // pixels.
  std::vector<unsigned char> expected(ref_pixels, ref_pixels + static_cast<std::size_t>(ref_w) * ref_h);
  ImGui::DestroyContext(reference);

  // A context created around an existing atlas does not own it: `pre` keeps it alive and must
  // outlast `ctx`.
  ImGuiContext* ctx = ImGui::CreateContext(pre.atlas.get());
  ImGui::SetCurrentContext(ctx);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  pre.atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
  ASSERT_EQ(w, ref_w);
  ASSERT_EQ(h, ref_h);
  // std::equal reads as many bytes from `pixels` as `expected` holds, hence the fatal size checks
  // before it.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels));

  // Another raster scale, or a context with an atlas of its own, is left to installing.
  ImGuiContext* other = ImGui::CreateContext();
  EXPECT_FALSE(install_prebuilt_fonts(other, pre, 1.0f));
  ImGui::DestroyContext(other);
  ImGui::SetCurrentContext(ctx);
  // A refusal does not use up the prebuilt fonts: after this mismatch of scale the next call still
  // succeeds.
  EXPECT_FALSE(install_prebuilt_fonts(ctx, pre, 2.0f));
  ASSERT_TRUE(install_prebuilt_fonts(ctx, pre, 1.0f));
  EXPECT_FALSE(install_prebuilt_fonts(ctx, pre, 1.0f));  // once only
  const FontRef body = text_style_font(TextStyle::Body);
  ASSERT_NE(body.font, nullptr);
  EXPECT_EQ(ImGui::GetIO().FontDefault, body.font);
  EXPECT_FLOAT_EQ(body.font->FontSize, 14);
  EXPECT_FLOAT_EQ(font_raster_scale(), 1.0f);
  EXPECT_NE(family_font(FontFamily::Icons, 14).font->FindGlyphNoFallback(0xE256), nullptr);

  // A later zoom change rebuilds the shared atlas in place, its files still at hand.
  install_font_set(ctx, set, 2.0f);
  // The same atlas object is refilled, so the context's pointer stays valid while the body font
  // goes from 14 to 28 pixels.
  EXPECT_EQ(ImGui::GetIO().Fonts, pre.atlas.get());
  EXPECT_FLOAT_EQ(text_style_font(TextStyle::Body).font->FontSize, 28);
  install_font_set(ctx, set, 1.0f);
  // Destroyed by hand while `pre`, a local released at the end of the test, still holds the atlas.
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace calv
