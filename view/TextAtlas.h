// The game's one font, baked into a single-channel glyph atlas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace view {

class TextAtlas {
 public:
  static constexpr int kSize = 512;
  static constexpr float kBakePx = 48.0f;

  // From a TrueType file; false with one line in *error.
  bool LoadFile(const std::string& path, std::string* error);
  bool LoadMemory(const uint8_t* ttf, size_t size, std::string* error);
  // The baked atlas as bytes, and back: a build can ship the atlas instead of the font.
  std::vector<uint8_t> Serialize() const;
  bool LoadBaked(const uint8_t* data, size_t size, std::string* error);

  struct Quad {
    float x0, y0, x1, y1;  // pixels, y down, from the pen's start on the baseline
    float u0, v0, u1, v1;
  };
  // Glyph quads of `text` at `px` pixels high; returns the advance.
  float Layout(std::string_view text, float px, std::vector<Quad>* out) const;
  float Measure(std::string_view text, float px) const { return Layout(text, px, nullptr); }
  // Distance from the top of a line to its baseline, and a line's height, at `px`.
  float Ascent(float px) const { return ascent_ * px / kBakePx; }
  float LineHeight(float px) const { return (ascent_ - descent_) * px / kBakePx; }

  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  struct Glyph {
    float x0, y0, x1, y1;  // atlas pixels
    float xoff, yoff, xadvance;
  };
  std::vector<uint8_t> pixels_;
  std::vector<Glyph> glyphs_;  // codepoints 32..126
  float ascent_ = 36.0f, descent_ = -12.0f;
};

}  // namespace view
