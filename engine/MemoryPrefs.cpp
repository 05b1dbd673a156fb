/*
 * Keeps preferences in a map, one typed value per key. A setter replaces the old value along with
 * its type.
 */
#include "engine/Prefs.h"

namespace engine {

bool MemoryPrefs::HasKey(const std::string& key) { return values_.count(key) != 0; }

int MemoryPrefs::GetInt(const std::string& key, int defaultValue) {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  // A key holding another type counts as absent: after SetFloat("a", 1.0f), GetInt("a", 5) returns
  // 5.
  const int* value = std::get_if<int>(&it->second);
  return value ? *value : defaultValue;
}

void MemoryPrefs::SetInt(const std::string& key, int value) { values_[key] = value; }

float MemoryPrefs::GetFloat(const std::string& key, float defaultValue) {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const float* value = std::get_if<float>(&it->second);
  return value ? *value : defaultValue;
}

void MemoryPrefs::SetFloat(const std::string& key, float value) { values_[key] = value; }

}  // namespace engine
