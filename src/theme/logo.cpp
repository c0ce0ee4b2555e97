#include "theme/logo.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <unistd.h>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "base/os_error.hpp"

namespace calv {

namespace {

struct Vec {
  double x, y;
};

double length(Vec v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Signed distances in pixels (negative inside).
double rounded_box(Vec p, Vec center, double half, double radius) {
  const double qx = std::fabs(p.x - center.x) - (half - radius);
  const double qy = std::fabs(p.y - center.y) - (half - radius);
  const double outside = length({std::max(qx, 0.0), std::max(qy, 0.0)});
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double circle(Vec p, Vec center, double radius) { return length({p.x - center.x, p.y - center.y}) - radius; }

// A ring of radius r and thickness t, open on the right over +-gap radians, with round ends.
double open_ring(Vec p, Vec center, double r, double t, double gap) {
  const Vec d{p.x - center.x, p.y - center.y};
  // The round ends lie on the circle, so nothing of the ring is nearer than the circle itself:
  // far from it the angle is not needed.
  const double band = std::fabs(length(d) - r) - t / 2;
  if (band >= 1.0) return band;
  const double angle = std::atan2(d.y, d.x);
  if (std::fabs(angle) > gap) return std::fabs(length(d) - r) - t / 2;
  const Vec upper{center.x + r * std::cos(gap), center.y - r * std::sin(gap)};
  const Vec lower{center.x + r * std::cos(gap), center.y + r * std::sin(gap)};
  return std::min(circle(p, upper, 0), circle(p, lower, 0)) - t / 2;
}

// Distance to the segment a-b.
double segment(Vec p, Vec a, Vec b) {
  const Vec ab{b.x - a.x, b.y - a.y}, ap{p.x - a.x, p.y - a.y};
  const double h = std::clamp((ap.x * ab.x + ap.y * ab.y) / (ab.x * ab.x + ab.y * ab.y), 0.0, 1.0);
  return length({ap.x - ab.x * h, ap.y - ab.y * h});
}

double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

struct Px {
  double r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

void over(Px& dst, double r, double g, double b, double alpha) {
  dst.r = r * alpha + dst.r * (1 - alpha);
  dst.g = g * alpha + dst.g * (1 - alpha);
  dst.b = b * alpha + dst.b * (1 - alpha);
  dst.a = alpha + dst.a * (1 - alpha);
}

bool ends_with_nocase(const std::string& s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const auto* p = static_cast<const unsigned char*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

namespace {

RgbaImage draw_logo() {
  const int n = logo_master_size;
  RgbaImage img(n, n);
  const Vec c{n / 2.0, n / 2.0};
  const double gap = 38.0 * std::numbers::pi / 180.0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const Vec p{x + 0.5, y + 0.5};
      Px px;
      // Tile: rounded square, blue from top to bottom (#3a8cf5 to #1c4fa6).
      const double t = y / static_cast<double>(n - 1);
      const double tile = coverage(rounded_box(p, c, 240, 108));
      if (tile <= 0.0) continue;  // outside the tile: transparent
      over(px, (58 + (28 - 58) * t) / 255, (140 + (79 - 140) * t) / 255, (245 + (166 - 245) * t) / 255, tile);
      // Faint inner rim that lifts the tile off dark backgrounds.
      const double rim = coverage(std::fabs(rounded_box(p, c, 232, 100)) - 2.0) * 0.18 * tile;
      over(px, 1, 1, 1, rim);
      // A white "C", open towards a green dot: a link waiting to connect.
      over(px, 1, 1, 1, coverage(open_ring(p, {c.x - 14, c.y}, 132, 46, gap)) * tile);
      over(px, 63 / 255.0, 185 / 255.0, 127 / 255.0, coverage(circle(p, {c.x + 134, c.y}, 34)) * tile);
      over(px, 1, 1, 1, coverage(std::fabs(circle(p, {c.x + 134, c.y}, 34)) - 5) * tile);
      // A small terminal prompt inside the C: a chevron and a cursor bar.
      if (p.x > 170 && p.x < 310 && p.y > 190 && p.y < 320) {
        const double chevron = std::min(segment(p, {196, 212}, {236, 252}), segment(p, {236, 252}, {196, 292})) - 11;
        const double cursor = segment(p, {254, 294}, {288, 294}) - 11;
        over(px, 1, 1, 1, coverage(std::min(chevron, cursor)) * tile);
      }
      std::uint8_t* o = img.px(x, y);
      if (px.a <= 0.0) continue;
      o[0] = static_cast<std::uint8_t>(std::lround(std::clamp(px.r / px.a, 0.0, 1.0) * 255));
      o[1] = static_cast<std::uint8_t>(std::lround(std::clamp(px.g / px.a, 0.0, 1.0) * 255));
      o[2] = static_cast<std::uint8_t>(std::lround(std::clamp(px.b / px.a, 0.0, 1.0) * 255));
      o[3] = static_cast<std::uint8_t>(std::lround(std::clamp(px.a, 0.0, 1.0) * 255));
    }
  }
  return img;
}

// The artwork never changes: drawn once, on first use, by whichever thread asks first.
const RgbaImage& master() {
  static const RgbaImage image = draw_logo();
  return image;
}

}  // namespace

RgbaImage logo_master_image() { return master(); }

RgbaImage app_logo_image(int size) {
  size = std::max(size, 1);
  return resample_lanczos3(master(), size, size);
}

Result<void> write_image_file(const std::string& path, const RgbaImage& image) {
  if (image.width <= 0 || image.height <= 0) return fail("image vide");
  std::vector<unsigned char> bytes;
  int ok = 0;
  const int w = image.width, h = image.height;
  if (ends_with_nocase(path, ".png")) {
    ok = stbi_write_png_to_func(append_bytes, &bytes, w, h, 4, image.pixels.data(), w * 4);
  } else if (ends_with_nocase(path, ".jpg") || ends_with_nocase(path, ".jpeg")) {
    ok = stbi_write_jpg_to_func(append_bytes, &bytes, w, h, 4, image.pixels.data(), 90);
  } else if (ends_with_nocase(path, ".bmp")) {
    ok = stbi_write_bmp_to_func(append_bytes, &bytes, w, h, 4, image.pixels.data());
  } else if (ends_with_nocase(path, ".tga")) {
    ok = stbi_write_tga_to_func(append_bytes, &bytes, w, h, 4, image.pixels.data());
  } else {
    return fail(fmt::format("format d'image inconnu pour « {} » (extensions reconnues : .png, .jpg, .bmp, .tga)", path));
  }
  if (!ok || bytes.empty()) return fail("l'encodage de l'image a échoué");

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error_text());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = last_os_error_text();
      ::close(fd);
      return fail(why);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(last_os_error_text());
  return {};
}

Result<void> write_logo_png(const std::string& path, int size) {
  return write_image_file(path, app_logo_image(size));
}

}  // namespace calv
