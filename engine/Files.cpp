/*
 * Reads a file in binary chunks into a string, which a failed open leaves untouched and a failed
 * read leaves partly filled.
 */
#include "engine/Files.h"

#include <cstdio>

namespace engine {

bool ReadWholeFile(const std::string& path, std::string* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace engine
