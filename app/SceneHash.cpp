#include "app/SceneHash.h"

#include <charconv>
#include <cstdio>
#include <version>

#include "engine/JsonTree.h"

namespace app {

uint64_t Fnv1a64(const std::string& bytes, uint64_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {
// FNV-1a takes bytes one after another: hashing pieces in turn is hashing
// their concatenation, without building it.
void Mix(uint64_t& h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
}

// Numbers by value (1 and 1.0 alike, written as "%.17g" writes them), keys in
// order, whatever the spacing.
uint64_t HashJson(engine::JsonTree::Ref j, uint64_t h) {
  using T = engine::JsonTree::Type;
  switch (j.type()) {
    case T::Object:
      Mix(h, "{");
      for (auto it = j.begin(); it != j.end(); ++it) {
        Mix(h, it.key());
        Mix(h, ":");
        h = HashJson(*it, h);
      }
      Mix(h, "}");
      break;
    case T::Array:
      Mix(h, "[");
      for (engine::JsonTree::Ref e : j) h = HashJson(e, h);
      Mix(h, "]");
      break;
    case T::Int:
    case T::Unsigned:
    case T::Float: {
      char b[40];
#if defined(__cpp_lib_to_chars)
      // What printf's "%.17g" writes, several times faster.
      b[0] = '#';
      char* end = std::to_chars(b + 1, b + sizeof b - 1, j.number(), std::chars_format::general, 17).ptr;
      *end++ = ',';
#else
      // The browser's C++ library has no to_chars for doubles.
      char* end = b + std::snprintf(b, sizeof b, "#%.17g,", j.number());
#endif
      Mix(h, std::string_view(b, static_cast<size_t>(end - b)));
      break;
    }
    case T::String:
      Mix(h, "\"");
      Mix(h, j.str());
      Mix(h, "\"");
      break;
    default: Mix(h, j.DumpScalar()); break;
  }
  return h;
}
}  // namespace

uint64_t SceneHash(const std::string& text) {
  // The content, not how it is written: the browser build ships the town
  // through another JSON writer, without spacing.
  engine::JsonTree doc;
  return doc.Parse(text) ? SceneHash(doc) : Fnv1a64(text);
}

uint64_t SceneHash(const engine::JsonTree& doc) { return HashJson(doc.root(), 0xcbf29ce484222325ull); }

std::string HashHex(uint64_t h) {
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

bool ParseHashHex(std::string_view hex, uint64_t* h) {
  if (hex.size() != 16) return false;
  uint64_t v = 0;
  for (char c : hex) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *h = v;
  return true;
}

}  // namespace app
