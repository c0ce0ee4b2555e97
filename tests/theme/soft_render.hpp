// Draws ImGui's draw lists into an RGBA picture on the CPU, so tests can look at what a frame
// shows without a GPU: triangles with interpolated colours and texture coordinates, the font
// atlas sampled at the nearest texel, source-over blending, clip rectangles honoured.
#pragma once

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "theme/image.hpp"

namespace calv::test {

// Fills every triangle of every draw command, in list order, so later shapes cover earlier ones.
// Vertex positions are taken directly as pixels from the top left corner. All commands sample the
// one atlas passed in, which must hold atlas_w x atlas_h texels of four bytes.
inline RgbaImage soft_render(const ImDrawData* data, const unsigned char* atlas, int atlas_w, int atlas_h,
                             ImVec4 clear) {
  const int w = static_cast<int>(data->DisplaySize.x), h = static_cast<int>(data->DisplaySize.y);
  // Blending is done in floats and rounded once at the end, so many layers do not add up rounding
  // errors.
  std::vector<float> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = clear.x, px[i + 1] = clear.y, px[i + 2] = clear.z, px[i + 3] = clear.w;
  }
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      // A callback command carries no triangles to fill.
      if (cmd.UserCallback) continue;
      for (unsigned int e = 0; e + 2 < cmd.ElemCount + 0u; e += 3) {
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k)
          v[k] = &list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + e + k]];
        // Twice the signed area of the triangle. Those with almost none are skipped, as the
        // weights below are divided by it. Keeping the sign makes the weights of inside points
        // positive for either winding.
        const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                           (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
        if (std::fabs(area) < 1e-12f) continue;
        // The triangle's bounding box is cut to the clip rectangle and to the picture. This keeps
        // x and y inside px, and a triangle wholly outside gives an empty loop.
        const float minx = std::max({std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}), cmd.ClipRect.x, 0.0f});
        const float maxx = std::min({std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x}), cmd.ClipRect.z, float(w)});
        const float miny = std::max({std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}), cmd.ClipRect.y, 0.0f});
        const float maxy = std::min({std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y}), cmd.ClipRect.w, float(h)});
        for (int y = static_cast<int>(std::floor(miny)); y < static_cast<int>(std::ceil(maxy)); ++y) {
          for (int x = static_cast<int>(std::floor(minx)); x < static_cast<int>(std::ceil(maxx)); ++x) {
            const float cx = x + 0.5f, cy = y + 0.5f;
            float b[3];
            for (int k = 0; k < 3; ++k) {
              const ImDrawVert* a = v[(k + 1) % 3];
              const ImDrawVert* c = v[(k + 2) % 3];
              // The weight of corner k is the share of the area opposite it, and the three add up
              // to 1. For corners (0,0), (4,0), (0,4) and the pixel centre (0.5,0.5), area is 16
              // and the weights are 12/16, 2/16 and 2/16.
              b[k] = ((c->pos.x - a->pos.x) * (cy - a->pos.y) - (cx - a->pos.x) * (c->pos.y - a->pos.y)) / area;
            }
            // Half-open edges so shared edges are not drawn twice.
            if (b[0] < 0 || b[1] < 0 || b[2] < 0) continue;
            float col[4] = {0, 0, 0, 0};
            float u = 0, t = 0;
            for (int k = 0; k < 3; ++k) {
              const ImU32 c = v[k]->col;
              col[0] += b[k] * ((c >> IM_COL32_R_SHIFT) & 0xFF) / 255.0f;
              col[1] += b[k] * ((c >> IM_COL32_G_SHIFT) & 0xFF) / 255.0f;
              col[2] += b[k] * ((c >> IM_COL32_B_SHIFT) & 0xFF) / 255.0f;
              col[3] += b[k] * ((c >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
              u += b[k] * v[k]->uv.x;
              t += b[k] * v[k]->uv.y;
            }
            // A coordinate of exactly 1.0 would land one texel past the end, so with a width of
            // 512 the result 512 becomes 511.
            const int tx = std::clamp(static_cast<int>(u * atlas_w), 0, atlas_w - 1);
            const int ty = std::clamp(static_cast<int>(t * atlas_h), 0, atlas_h - 1);
            const unsigned char* texel = atlas + (static_cast<std::size_t>(ty) * atlas_w + tx) * 4;
            // A white, opaque texel leaves the vertex colour as it is, which is how untextured
            // shapes keep their plain colour.
            for (int k = 0; k < 4; ++k) col[k] *= texel[k] / 255.0f;
            float* d = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            const float a = std::clamp(col[3], 0.0f, 1.0f);
            // The colour is not premultiplied, so it is weighted by its alpha here: white at 0.5
            // over black gives 0.5.
            for (int k = 0; k < 3; ++k) d[k] = col[k] * a + d[k] * (1 - a);
            d[3] = a + d[3] * (1 - a);
          }
        }
      }
    }
  }
  RgbaImage out(w, h);
  // Clamped before the conversion, since a value outside 0 to 1 would not fit a byte; 0.6 becomes
  // 153.
  for (std::size_t i = 0; i < px.size(); ++i)
    out.pixels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(px[i], 0.0f, 1.0f) * 255));
  return out;
}

}  // namespace calv::test
