#include "view/TextAtlas.h"

#include <cstdio>
#include <cstring>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "engine/Files.h"

namespace view {

bool TextAtlas::LoadFile(const std::string& path, std::string* error) {
  std::string data;
  if (!engine::ReadWholeFile(path, &data)) {
    *error = "cannot read the font " + path;
    return false;
  }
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

namespace {
constexpr uint32_t kMagic = 0x53524654;  // "SRFT"

float GetF(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
}  // namespace

std::vector<uint8_t> TextAtlas::Serialize() const {
  // Sized once and filled in place: growing an empty vector byte by byte trips GCC 12's
  // stringop-overflow false positive.
  std::vector<uint8_t> out(12 + glyphs_.size() * 7 * 4 + pixels_.size());
  size_t at = 0;
  auto put = [&](const void* p, size_t n) {
    std::memcpy(out.data() + at, p, n);
    at += n;
  };
  const uint32_t magic = kMagic;
  put(&magic, 4);
  put(&ascent_, 4);
  put(&descent_, 4);
  for (const Glyph& g : glyphs_)
    for (float f : {g.x0, g.y0, g.x1, g.y1, g.xoff, g.yoff, g.xadvance}) put(&f, 4);
  if (!pixels_.empty()) put(pixels_.data(), pixels_.size());
  return out;
}

bool TextAtlas::LoadBaked(const uint8_t* data, size_t size, std::string* error) {
  const size_t glyphBytes = 95 * 7 * 4;
  const size_t want = 12 + glyphBytes + static_cast<size_t>(kSize) * kSize;
  uint32_t magic = 0;
  if (size >= 4) std::memcpy(&magic, data, 4);
  if (size != want || magic != kMagic) {
    *error = "the baked font atlas is damaged";
    return false;
  }
  ascent_ = GetF(data + 4);
  descent_ = GetF(data + 8);
  glyphs_.resize(95);
  const uint8_t* p = data + 12;
  for (Glyph& g : glyphs_) {
    float* f[7] = {&g.x0, &g.y0, &g.x1, &g.y1, &g.xoff, &g.yoff, &g.xadvance};
    for (float* v : f) {
      *v = GetF(p);
      p += 4;
    }
  }
  pixels_.assign(p, p + static_cast<size_t>(kSize) * kSize);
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
