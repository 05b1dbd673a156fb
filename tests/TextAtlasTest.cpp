// The browser build ships the baked atlas instead of the font: the bytes must bring back the same
// glyphs, and a damaged blob must be refused rather than read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "view/TextAtlas.h"

namespace {

// The size is 30, the same as in the Measure calls, so quads and widths describe one and the same
// run of text.
std::vector<view::TextAtlas::Quad> Quads(const view::TextAtlas& atlas, const char* text) {
  std::vector<view::TextAtlas::Quad> q;
  atlas.Layout(text, 30.0f, &q);
  return q;
}

TEST(TextAtlas, BakedBytesBringBackTheSameGlyphs) {
  view::TextAtlas font;
  std::string error;
  ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
  const std::vector<uint8_t> bytes = font.Serialize();

  view::TextAtlas baked;
  ASSERT_TRUE(baked.LoadBaked(bytes.data(), bytes.size(), &error)) << error;
  // Writing the reloaded atlas out again must give the very bytes it was read from, which also
  // covers serialized data that the sample text below never touches.
  EXPECT_EQ(baked.Serialize(), bytes);
  EXPECT_EQ(baked.pixels(), font.pixels());
  EXPECT_FLOAT_EQ(baked.LineHeight(20.0f), font.LineHeight(20.0f));
  const char* text = "12M 0/500 MAX!";
  EXPECT_FLOAT_EQ(baked.Measure(text, 30.0f), font.Measure(text, 30.0f));
  const auto a = Quads(font, text), b = Quads(baked, text);
  // The loop indexes b by a's count, so the counts must agree first. An empty layout would let the
  // loop pass without comparing anything.
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_FLOAT_EQ(a[i].x0, b[i].x0);
    EXPECT_FLOAT_EQ(a[i].u1, b[i].u1);
    EXPECT_FLOAT_EQ(a[i].v1, b[i].v1);
  }
}

TEST(TextAtlas, DamagedBakedBytesAreRefused) {
  view::TextAtlas font;
  std::string error;
  ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
  const std::vector<uint8_t> good = font.Serialize();

  std::vector<uint8_t> badMagic = good;
  // Flipping all eight bits changes the byte whatever its value was.
  badMagic[0] ^= 0xFF;
  // One byte short and one byte over: the size must fit exactly, so trailing bytes are refused
  // too.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const std::vector<uint8_t> tiny(3, 0);
  const std::vector<uint8_t>* blobs[] = {&badMagic, &truncated, &longer, &tiny};
  for (const std::vector<uint8_t>* blob : blobs) {
    view::TextAtlas atlas;
    // The string is shared by all rounds. Without clearing it, the message from one blob could
    // satisfy the check for the next.
    error.clear();
    EXPECT_FALSE(atlas.LoadBaked(blob->data(), blob->size(), &error)) << blob->size();
    EXPECT_EQ(error, "the baked font atlas is damaged");
    EXPECT_EQ(atlas.Measure("abc", 30.0f), 0.0f) << "a refused blob leaves no glyphs";
  }
}

}  // namespace
