// Writes the game's icon at a given size: make_icon SIZE OUT.png
//
// The page's icons are part of every first visit's download, so they are
// written smaller than the screenshots' PNG writer would: no alpha channel when
// every pixel is opaque, no row filter (the picture is flat colour and
// gradients down the rows, which deflate finds as repeats anyway) and zlib's
// strongest setting. The pixels are exactly view::DrawIcon's.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "view/Icon.h"

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG of `n` x `n` RGBA pixels; empty if zlib fails.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int n) {
  bool opaque = true;
  for (size_t i = 3; i < rgba.size(); i += 4) opaque = opaque && rgba[i] == 255;
  const int channels = opaque ? 3 : 4;
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<size_t>(n) * (1 + static_cast<size_t>(n) * channels));
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (i % (static_cast<size_t>(n) * 4) == 0) rows.push_back(0);  // filter: none
    rows.insert(rows.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
                rgba.begin() + static_cast<std::ptrdiff_t>(i) + channels);
  }
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(rows.size())));
  z.next_in = rows.data();
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  const int done = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) return {};

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(n));
  Put32(header, static_cast<uint32_t>(n));
  header.insert(header.end(), {8, static_cast<uint8_t>(opaque ? 2 : 6), 0, 0, 0});  // 8-bit RGB or RGBA
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace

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
  const std::vector<uint8_t> png = EncodePng(view::DrawIcon(n), n);
  std::FILE* f = png.empty() ? nullptr : std::fopen(argv[2], "wb");
  bool ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
  return ok ? 0 : 1;
}
