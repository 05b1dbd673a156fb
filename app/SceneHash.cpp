#include "app/SceneHash.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace app {

uint64_t Fnv1a64(const std::string& bytes, uint64_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

namespace {
// Numbers by value (1 and 1.0 alike), keys in order, whatever the spacing.
uint64_t HashJson(const nlohmann::json& j, uint64_t h) {
  auto mix = [&h](const std::string& s) { h = Fnv1a64(s, h); };
  switch (j.type()) {
    case nlohmann::json::value_t::object:
      mix("{");
      for (auto it = j.begin(); it != j.end(); ++it) {
        mix(it.key() + ":");
        h = HashJson(*it, h);
      }
      mix("}");
      break;
    case nlohmann::json::value_t::array:
      mix("[");
      for (const auto& e : j) h = HashJson(e, h);
      mix("]");
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: {
      char b[40];
      std::snprintf(b, sizeof b, "#%.17g,", j.get<double>());
      mix(b);
      break;
    }
    case nlohmann::json::value_t::string: {
      // Appended in place: GCC 12 takes "..." + string for an overlapping copy.
      std::string quoted = "\"";
      quoted += j.get_ref<const std::string&>();
      quoted += '"';
      mix(quoted);
      break;
    }
    default: mix(j.dump()); break;
  }
  return h;
}
}  // namespace

uint64_t SceneHash(const std::string& text) {
  // The content, not how it is written: the browser build ships the town
  // through another JSON writer, without spacing.
  nlohmann::json doc = nlohmann::json::parse(text.data(), text.data() + text.size(), nullptr, false);
  return doc.is_discarded() ? Fnv1a64(text) : HashJson(doc, 0xcbf29ce484222325ull);
}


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
