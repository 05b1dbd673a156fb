// Bakes the game's font into the atlas the browser build ships instead of the
// font file: bake_font FONT.ttf OUT.atlas
#include <cstdio>
#include <string>

#include "view/TextAtlas.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bake_font FONT.ttf OUT.atlas\n");
    return 2;
  }
  view::TextAtlas atlas;
  std::string error;
  if (!atlas.LoadFile(argv[1], &error)) {
    std::fprintf(stderr, "bake_font: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes = atlas.Serialize();
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "bake_font: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fclose(f);
  return 0;
}
