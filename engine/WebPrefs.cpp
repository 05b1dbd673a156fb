/*
 * Stores preferences in the browser's localStorage as text tagged with its kind. Getters go
 * through Read and sr_storage_get, which hands back a heap copy that the C++ side frees; setters
 * go through Write and sr_storage_set. Nothing is cached, so each get looks at the storage itself.
 * Without __EMSCRIPTEN__, OpenWebPrefs returns null and callers must check for it.
 */
#include "engine/WebPrefs.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Keys live under a prefix so the page shares localStorage with nothing else.
EM_JS(char*, sr_storage_get, (const char* space, const char* key), {
  try {
    var v = window.localStorage.getItem(UTF8ToString(space) + UTF8ToString(key));
    if (v === null) return 0;
    // Counts UTF-8 bytes plus the terminator, not characters: "é" needs 3. The caller owns the
    // block and must free it.
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
  } catch (e) {
    // Storage that throws on access reads the same as a missing key.
    return 0;
  }
});

EM_JS(int, sr_storage_set, (const char* space, const char* key, const char* value), {
  try {
    window.localStorage.setItem(UTF8ToString(space) + UTF8ToString(key), UTF8ToString(value));
    return 1;
  } catch (e) {
    return 0;
  }
});

class WebPrefs : public engine::Prefs {
 public:
  explicit WebPrefs(const char* space) : space_(space) {}
  // True for a value of either kind: a key saved with SetFloat is present here, yet GetInt on it
  // returns the default.
  bool HasKey(const std::string& key) override {
    char* v = sr_storage_get(space_.c_str(), key.c_str());
    bool has = v != nullptr;
    std::free(v);
    return has;
  }
  int GetInt(const std::string& key, int defaultValue) override {
    std::string v = Read(key);
    // Rejects a missing key (Read gives an empty string), a bare tag with no digits, and a value
    // of the other kind.
    if (v.size() < 3 || v[0] != 'i' || v[1] != ':') return defaultValue;
    return static_cast<int>(std::strtol(v.c_str() + 2, nullptr, 10));
  }
  void SetInt(const std::string& key, int value) override { Write(key, "i:" + std::to_string(value)); }
  float GetFloat(const std::string& key, float defaultValue) override {
    std::string v = Read(key);
    if (v.size() < 3 || v[0] != 'f' || v[1] != ':') return defaultValue;
    uint32_t bits = static_cast<uint32_t>(std::strtoul(v.c_str() + 2, nullptr, 16));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  void SetFloat(const std::string& key, float value) override {
    // Saves the bit pattern, so the float comes back exactly, with no decimal rounding: 1.0f is
    // stored as "f:3f800000".
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    char buf[16];
    std::snprintf(buf, sizeof buf, "f:%08x", bits);
    Write(key, buf);
  }

 private:
  std::string Read(const std::string& key) const {
    char* v = sr_storage_get(space_.c_str(), key.c_str());
    std::string s = v ? v : "";
    std::free(v);
    return s;
  }
  void Write(const std::string& key, const std::string& value) const {
    // A failed save is only logged; the setters return nothing, so the caller is not told.
    if (!sr_storage_set(space_.c_str(), key.c_str(), value.c_str()))
      emscripten_log(EM_LOG_ERROR, "soulrope: could not save %s (storage full or blocked)", key.c_str());
  }
  std::string space_;
};

}  // namespace

namespace engine {
std::unique_ptr<Prefs> OpenWebPrefs(const char* space) { return std::make_unique<WebPrefs>(space); }
}  // namespace engine

#else

namespace engine {
std::unique_ptr<Prefs> OpenWebPrefs(const char*) { return nullptr; }
}  // namespace engine

#endif
