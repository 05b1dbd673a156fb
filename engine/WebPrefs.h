// Saved progress in the browser: the page's localStorage. Kinds are kept apart
// by the stored text ("i:3", "f:414ccccd" as the float's exact bits), each key
// under "<name>:" so the page shares localStorage with nothing else.
//
// localStorage writes one item at a time, so a batch of several changes is
// first written whole as one journal item ("<name>#journal"), then applied
// item by item, then the journal is removed; opening the store finishes a
// journal that a closed tab left behind. A set outside a batch is written at
// once. Either way a reload or a closed tab never finds half a batch.
//
// Two tabs of the game share one localStorage. The tab opened last takes the
// store over ("<name>#owner"); an older tab that finds it taken says so once
// and from then on keeps its changes in memory instead of overwriting them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/Prefs.h"

namespace engine {

// A page's string storage, or a stand-in for it in tests.
class StringStorage {
 public:
  virtual ~StringStorage() = default;
  // False when the item is missing.
  virtual bool Get(const std::string& item, std::string* value) = 0;
  // False when the storage refuses (full, blocked by the browser).
  virtual bool Set(const std::string& item, const std::string& value) = 0;
  virtual void Remove(const std::string& item) = 0;
};

// A store on `storage` (which must outlive it) under `name`. `token` tells this
// opener apart from other tabs; `onError` gets each problem as one line.
std::unique_ptr<Prefs> OpenStringStoragePrefs(StringStorage& storage, const std::string& name, uint64_t token,
                                              std::function<void(const std::string&)> onError = {});

// The page's localStorage under `name`; null outside a browser build.
std::unique_ptr<Prefs> OpenWebPrefs(const std::string& name = "soulrope");

}  // namespace engine
