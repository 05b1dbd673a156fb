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
//
// When a change is durable: outside a batch, a Set has reached the backend
// when it returns. Inside a batch (Begin ... Commit, nestable), reads see the
// change at once, and the batch's changes reach the backend together when the
// outermost Commit returns: all of them or none, whatever kills the process.
// A game step that changes several keys (a purchase: the balance and the
// track levels) runs as one batch, so no crash can leave half of it saved.
class Prefs {
 public:
  virtual ~Prefs() = default;
  virtual bool HasKey(const std::string& key) = 0;
  virtual int GetInt(const std::string& key, int defaultValue = 0) = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual float GetFloat(const std::string& key, float defaultValue = 0.0f) = 0;
  virtual void SetFloat(const std::string& key, float value) = 0;

  // A backend whose every change is all-or-nothing anyway (memory) needs no
  // batches; durable ones override both.
  virtual void Begin() {}
  virtual void Commit() {}
};

// One batch for the life of the object: the changes made meanwhile reach the
// backend together when it goes (or with the batch it is nested in).
class PrefsBatch {
 public:
  explicit PrefsBatch(Prefs& prefs) : prefs_(prefs) { prefs_.Begin(); }
  ~PrefsBatch() { prefs_.Commit(); }
  PrefsBatch(const PrefsBatch&) = delete;
  PrefsBatch& operator=(const PrefsBatch&) = delete;

 private:
  Prefs& prefs_;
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
