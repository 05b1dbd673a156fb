#include "view/TextAtlas.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

namespace view {

bool TextAtlas::LoadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the font " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  return LoadMemory(reinterpret_cast<const uint8_t*>(data.data()), data.size(), error);
}

bool TextAtlas::LoadMemory(const uint8_t* ttf, size_t size, std::string* error) {
  stbtt_fontinfo info;
  if (size < 12 || !stbtt_InitFont(&info, ttf, stbtt_GetFontOffsetForIndex(ttf, 0))) {
    *error = "the font is not a TrueType font";
    return false;
  }
  pixels_.assign(static_cast<size_t>(kSize) * kSize, 0);
  stbtt_bakedchar baked[95];
  if (stbtt_BakeFontBitmap(ttf, 0, kBakePx, pixels_.data(), kSize, kSize, 32, 95, baked) <= 0) {
    *error = "the font's glyphs do not fit the atlas";
    return false;
  }
  glyphs_.resize(95);
  for (int i = 0; i < 95; ++i) {
    const stbtt_bakedchar& b = baked[i];
    glyphs_[i] = {static_cast<float>(b.x0), static_cast<float>(b.y0), static_cast<float>(b.x1), static_cast<float>(b.y1),
                  b.xoff, b.yoff, b.xadvance};
  }
  int asc, desc, gap;
  stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
  float scale = stbtt_ScaleForPixelHeight(&info, kBakePx);
  ascent_ = static_cast<float>(asc) * scale;
  descent_ = static_cast<float>(desc) * scale;
  return true;
}

float TextAtlas::Layout(std::string_view text, float px, std::vector<Quad>* out) const {
  if (glyphs_.empty()) return 0.0f;
  const float k = px / kBakePx;
  const float inv = 1.0f / static_cast<float>(kSize);
  float pen = 0.0f;
  for (unsigned char ch : text) {
    if (ch < 32 || ch > 126) ch = '?';
    const Glyph& g = glyphs_[ch - 32];
    if (out && g.x1 > g.x0) {
      Quad q;
      q.x0 = pen + g.xoff * k;
      q.y0 = g.yoff * k;
      q.x1 = q.x0 + (g.x1 - g.x0) * k;
      q.y1 = q.y0 + (g.y1 - g.y0) * k;
      q.u0 = g.x0 * inv;
      q.v0 = g.y0 * inv;
      q.u1 = g.x1 * inv;
      q.v1 = g.y1 * inv;
      out->push_back(q);
    }
    pen += g.xadvance * k;
  }
  return pen;
}

}  // namespace view
