// Prints the fingerprint of a scene file as the game works it out, in 16 hex
// digits: scene_hash FILE. The browser build ships it beside its town.
#include <cstdio>
#include <string>

#include "app/SceneHash.h"
#include "engine/Files.h"

int main(int argc, char** argv) {
  std::string text;
  if (argc != 2) {
    std::fprintf(stderr, "usage: scene_hash FILE\n");
    return 2;
  }
  if (!engine::ReadWholeFile(argv[1], &text)) {
    std::fprintf(stderr, "scene_hash: cannot read %s\n", argv[1]);
    return 1;
  }
  std::fputs(app::HashHex(app::SceneHash(text)).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
