// Writes the game's icon at a given size: make_icon SIZE OUT.png
#include <cstdio>
#include <cstdlib>

#include "view/Icon.h"
#include "view/Png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE OUT.png\n");
    return 2;
  }
  const int n = std::atoi(argv[1]);
  if (n < 16 || n > 4096) {
    std::fprintf(stderr, "make_icon: SIZE must be 16 to 4096, not %s\n", argv[1]);
    return 2;
  }
  return view::WritePng(argv[2], view::DrawIcon(n), n, n) ? 0 : 1;
}
