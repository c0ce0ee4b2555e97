// Server-side bytes for tests, fuzz seeds and benchmarks: handshake messages, update headers,
// pixels and a Hextile encoder, all written the way a server writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace calv::test {

// A growing byte string with big-endian integer writers.
struct Bytes {
  std::string s;

  Bytes& u8(unsigned v) {
    s.push_back(static_cast<char>(v & 0xFF));
    return *this;
  }
  Bytes& u16(unsigned v) { return u8(v >> 8).u8(v); }
  Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
  Bytes& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& raw(std::string_view bytes) {
    s.append(bytes);
    return *this;
  }
  Bytes& bytes(std::initializer_list<unsigned> list) {
    for (unsigned b : list) u8(b);
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    s.append(n, '\0');
    return *this;
  }
  // A u32 length, then the text.
  Bytes& str(std::string_view text) { return u32(static_cast<std::uint32_t>(text.size())).raw(text); }
  // One pixel as we asked for it: blue, green, red, unused; `rgb` is 0xRRGGBB.
  Bytes& pixel(std::uint32_t rgb) { return u8(rgb).u8(rgb >> 8).u8(rgb >> 16).u8(0x5A); }

  Bytes& server_init(unsigned w, unsigned h, std::string_view name) {
    u16(w).u16(h);
    bytes({32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
    return str(name);
  }
  // FramebufferUpdate header: type 0, padding, rectangle count.
  Bytes& update(unsigned rects) { return u8(0).u8(0).u16(rects); }
  Bytes& rect(unsigned x, unsigned y, unsigned w, unsigned h, std::int32_t encoding) {
    return u16(x).u16(y).u16(w).u16(h).s32(encoding);
  }

  operator std::string() const { return s; }
  std::size_t size() const { return s.size(); }
};

// A picture as 0xRRGGBB values, rows top to bottom.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<std::uint32_t> px;
  Picture(unsigned w, unsigned h, std::uint32_t fill = 0) : width(w), height(h), px(std::size_t{w} * h, fill) {}
  std::uint32_t& at(unsigned x, unsigned y) { return px[std::size_t{y} * width + x]; }
  std::uint32_t at(unsigned x, unsigned y) const { return px[std::size_t{y} * width + x]; }
  // The RGBA bytes our frame holds for it.
  std::vector<std::uint8_t> rgba() const {
    std::vector<std::uint8_t> out;
    out.reserve(px.size() * 4);
    for (std::uint32_t p : px) out.insert(out.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 255});
    return out;
  }
};

// The Raw pixels of an area of the picture.
inline std::string raw_pixels(const Picture& pic, unsigned x, unsigned y, unsigned w, unsigned h) {
  Bytes b;
  for (unsigned j = 0; j < h; ++j)
    for (unsigned i = 0; i < w; ++i) b.pixel(pic.at(x + i, y + j));
  return b;
}

// Hextile data for an area of the picture. Each tile becomes, whichever is shortest: the
// background alone (a plain tile, colour sent only when it changed), the background with
// one-colour subrectangles of the foreground (two-colour tiles), coloured subrectangles, or raw.
// Subrectangles are runs along rows.
inline std::string hextile_pixels(const Picture& pic, unsigned x, unsigned y, unsigned w, unsigned h) {
  Bytes b;
  bool have_bg = false, have_fg = false;
  std::uint32_t bg = 0, fg = 0;
  for (unsigned ty = 0; ty < h; ty += 16) {
    unsigned th = std::min(16u, h - ty);
    for (unsigned tx = 0; tx < w; tx += 16) {
      unsigned tw = std::min(16u, w - tx);
      // Most frequent colour of the tile as background.
      std::vector<std::pair<std::uint32_t, unsigned>> counts;
      for (unsigned j = 0; j < th; ++j)
        for (unsigned i = 0; i < tw; ++i) {
          std::uint32_t c = pic.at(x + tx + i, y + ty + j);
          bool found = false;
          for (auto& [col, n] : counts)
            if (col == c) ++n, found = true;
          if (!found) counts.push_back({c, 1});
        }
      std::uint32_t tile_bg = counts[0].first;
      unsigned best = 0;
      for (auto& [col, n] : counts)
        if (n > best) best = n, tile_bg = col;
      // Runs of non-background pixels along each row.
      struct Run {
        unsigned x, y, len;
        std::uint32_t colour;
      };
      std::vector<Run> runs;
      for (unsigned j = 0; j < th; ++j)
        for (unsigned i = 0; i < tw;) {
          std::uint32_t c = pic.at(x + tx + i, y + ty + j);
          unsigned k = i + 1;
          while (k < tw && pic.at(x + tx + k, y + ty + j) == c) ++k;
          if (c != tile_bg) runs.push_back({i, j, k - i, c});
          i = k;
        }
      const bool mono = counts.size() == 2;
      const std::size_t sub_bytes = runs.size() * (mono ? 2 : 6);
      const std::size_t raw_bytes = std::size_t{tw} * th * 4;
      if (runs.size() > 255 || sub_bytes + 10 >= raw_bytes) {
        b.u8(1).raw(raw_pixels(pic, x + tx, y + ty, tw, th));
        have_bg = have_fg = false;  // colours after a raw tile are not relied on
        continue;
      }
      unsigned flags = 0;
      Bytes body;
      if (!have_bg || bg != tile_bg) {
        flags |= 2;
        body.pixel(tile_bg);
        bg = tile_bg;
        have_bg = true;
      }
      if (!runs.empty()) {
        flags |= 8;
        if (mono) {
          std::uint32_t c = runs[0].colour;
          if (!have_fg || fg != c) {
            flags |= 4;
            body.pixel(c);
            fg = c;
            have_fg = true;
          }
        } else {
          flags |= 16;
        }
        body.u8(static_cast<unsigned>(runs.size()));
        for (const Run& r : runs) {
          if (!mono) body.pixel(r.colour);
          body.u8((r.x << 4) | r.y).u8(((r.len - 1) << 4) | 0);
        }
      }
      b.u8(flags).raw(body.s);
    }
  }
  return b;
}

}  // namespace calv::test
