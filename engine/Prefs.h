// Saved progress: a small key-value store of ints and floats.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

namespace engine {

// Key-value store for saved progress. Integer and float values are kept apart:
// reading a key with the other kind gives the default, HasKey is true for both.
// Setting a key with the other kind replaces the old value and its kind.
// Keys are exact byte strings ("Best" and "best" are different keys).
// Not thread-safe: use one store from one thread.
class Prefs {
 public:
  virtual ~Prefs() = default;
  virtual bool HasKey(const std::string& key) = 0;
  virtual int GetInt(const std::string& key, int defaultValue = 0) = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual float GetFloat(const std::string& key, float defaultValue = 0.0f) = 0;
  virtual void SetFloat(const std::string& key, float value) = 0;
};

// Keeps everything in memory; nothing survives the process. Used by tests and
// when no durable store can be opened.
class MemoryPrefs : public Prefs {
 public:
  bool HasKey(const std::string& key) override;
  int GetInt(const std::string& key, int defaultValue = 0) override;
  void SetInt(const std::string& key, int value) override;
  float GetFloat(const std::string& key, float defaultValue = 0.0f) override;
  void SetFloat(const std::string& key, float value) override;

 private:
  std::map<std::string, std::variant<int, float>> values_;
};

}  // namespace engine
