/*
 * Checks the logo from the 512-pixel master through resampling to the image file on disk. Alpha is
 * probed at a few pixels to tell the tile from its transparent corners, and a written PNG is
 * decoded again and compared with the image in memory. The file tests share one folder name per
 * process, and each removes the folder at its end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stb_image.h>

#include "theme/logo.hpp"

namespace calv {
namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  // The process id keeps test processes running side by side out of each other's files.
  fs::path d = fs::temp_directory_path() / ("calv_logo_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

TEST(Logo, ArtworkIsSquareRgbaWithTransparentCorners) {
  const RgbaImage img = logo_master_image();
  ASSERT_EQ(img.width, 512);
  ASSERT_EQ(img.height, 512);
  EXPECT_EQ(img.px(0, 0)[3], 0);
  EXPECT_EQ(img.px(511, 511)[3], 0);
  EXPECT_EQ(img.px(256, 40)[3], 255);  // inside the tile
}

TEST(Logo, RenderedAtRequestedSizes) {
  // A size of 0 is raised to 1, and 700 goes past the master's 512, so enlarging is covered too.
  for (int size : {0, 1, 16, 64, 256, 700}) {
    const RgbaImage img = app_logo_image(size);
    const int want = size == 0 ? 1 : size;
    EXPECT_EQ(img.width, want);
    EXPECT_EQ(img.height, want);
    EXPECT_EQ(img.pixels.size(), static_cast<std::size_t>(want) * want * 4);
  }
  const RgbaImage small = app_logo_image(64);
  EXPECT_EQ(small.px(0, 0)[3], 0);
  EXPECT_EQ(small.px(32, 6)[3], 255);
}

TEST(Logo, IconPngDecodesTo256Square) {
  const fs::path dir = temp_dir();
  const std::string path = (dir / "icone.png").string();
  auto written = write_logo_png(path, 256);
  ASSERT_TRUE(written.has_value()) << written.error();
  int w = 0, h = 0, comp = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &comp, 4);
  ASSERT_NE(px, nullptr) << stbi_failure_reason();
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 256);
  // comp is the channel count stored in the file, not the 4 asked for, so this shows that alpha
  // was written.
  EXPECT_EQ(comp, 4);
  // Pixel for pixel what app_logo_image gives.
  const RgbaImage ref = app_logo_image(256);
  // PNG is lossless, so the bytes must match exactly, with no tolerance.
  EXPECT_EQ(std::vector<std::uint8_t>(px, px + 256 * 256 * 4), ref.pixels);
  stbi_image_free(px);
  fs::remove_all(dir);
}

TEST(Logo, WriteFailuresAreReported) {
  const fs::path dir = temp_dir();
  auto missing = write_logo_png((dir / "absent" / "x.png").string(), 256);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  auto unknown = write_logo_png((dir / "x.webp").string(), 16);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().find("format d'image inconnu"), std::string::npos);
  // A refused format must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(dir / "x.webp"));

  // The extension picks the format, in any case.
  ASSERT_TRUE(write_logo_png((dir / "x.BMP").string(), 16).has_value());
  std::ifstream bmp(dir / "x.BMP", std::ios::binary);
  char magic[2] = {};
  bmp.read(magic, 2);
  EXPECT_EQ(std::string(magic, 2), "BM");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace calv
