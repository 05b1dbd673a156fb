#include "engine/WebPrefs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace engine {
namespace {

using Changes = std::map<std::string, std::string>;  // key -> stored text

// "<length>:<bytes>" for every key and value, so any bytes survive.
std::string EncodeJournal(const Changes& changes) {
  std::string out;
  for (const auto& [key, value] : changes) {
    out += std::to_string(key.size()) + ":" + key;
    out += std::to_string(value.size()) + ":" + value;
  }
  return out;
}

bool ReadField(const std::string& text, size_t& at, std::string* field) {
  const size_t colon = text.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 9) return false;
  size_t length = 0;
  for (size_t i = at; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    length = length * 10 + static_cast<size_t>(text[i] - '0');
  }
  if (length > text.size() - colon - 1) return false;
  *field = text.substr(colon + 1, length);
  at = colon + 1 + length;
  return true;
}

bool DecodeJournal(const std::string& text, Changes* out) {
  size_t at = 0;
  while (at < text.size()) {
    std::string key, value;
    if (!ReadField(text, at, &key) || !ReadField(text, at, &value)) return false;
    (*out)[key] = value;
  }
  return true;
}

// Strict: the whole text, in range, or nothing.
bool ParseInt(const std::string& text, int* out) {
  if (text.size() < 3 || text.compare(0, 2, "i:") != 0) return false;
  const char* begin = text.c_str() + 2;
  if (!(*begin == '-' || (*begin >= '0' && *begin <= '9'))) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParseFloat(const std::string& text, float* out) {
  if (text.size() != 10 || text.compare(0, 2, "f:") != 0) return false;
  uint32_t bits = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    bits = bits << 4 | static_cast<uint32_t>(digit);
  }
  std::memcpy(out, &bits, sizeof bits);
  return true;
}

std::string IntText(int value) { return "i:" + std::to_string(value); }

std::string FloatText(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "f:%08x", bits);
  return text;
}

class StoragePrefs final : public Prefs {
 public:
  StoragePrefs(StringStorage& storage, std::string name, uint64_t token, std::function<void(const std::string&)> onError)
      : storage_(storage),
        name_(std::move(name)),
        token_(std::to_string(token)),
        onError_(std::move(onError)) {
    // Taken over first: an older tab stops writing before the journal is finished.
    storage_.Set(OwnerItem(), token_);
    std::string journal;
    if (!storage_.Get(JournalItem(), &journal)) return;
    Changes left;
    if (!DecodeJournal(journal, &left)) {
      Report("the unfinished save left by an earlier session is damaged; ignored it");
      storage_.Remove(JournalItem());
      return;
    }
    for (const auto& [key, value] : left) {
      if (!storage_.Set(Item(key), value)) {
        // Kept for the next session; what it holds stays readable meanwhile.
        unsaved_ = left;
        Report("could not finish the save left by an earlier session (storage full or blocked)");
        return;
      }
    }
    storage_.Remove(JournalItem());
  }

  ~StoragePrefs() override {
    depth_ = 0;
    if (!batch_.empty()) Flush();
  }

  bool HasKey(const std::string& key) override {
    std::string text;
    return Read(key, &text);
  }
  int GetInt(const std::string& key, int defaultValue) override {
    std::string text;
    int value;
    return Read(key, &text) && ParseInt(text, &value) ? value : defaultValue;
  }
  float GetFloat(const std::string& key, float defaultValue) override {
    std::string text;
    float value;
    return Read(key, &text) && ParseFloat(text, &value) ? value : defaultValue;
  }
  void SetInt(const std::string& key, int value) override { Stage(key, IntText(value)); }
  void SetFloat(const std::string& key, float value) override { Stage(key, FloatText(value)); }

  void Begin() override { ++depth_; }
  void Commit() override {
    if (depth_ == 0) return;
    if (--depth_ == 0 && !batch_.empty()) Flush();
  }

 private:
  std::string Item(const std::string& key) const { return name_ + ":" + key; }
  std::string JournalItem() const { return name_ + "#journal"; }
  std::string OwnerItem() const { return name_ + "#owner"; }

  void Report(const std::string& what) {
    const std::string line = "preferences store " + name_ + ": " + what;
    if (onError_) {
      onError_(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
  }

  bool Read(const std::string& key, std::string* text) {
    for (const Changes* layer : {&batch_, &unsaved_}) {
      auto it = layer->find(key);
      if (it != layer->end()) {
        *text = it->second;
        return true;
      }
    }
    return storage_.Get(Item(key), text);
  }

  void Stage(const std::string& key, std::string text) {
    batch_[key] = std::move(text);
    if (depth_ == 0) Flush();
  }

  // Writes the batch, and whatever earlier failed, as one step.
  void Flush() {
    for (auto& [key, text] : batch_) unsaved_[key] = std::move(text);
    batch_.clear();
    if (disowned_) return;
    std::string owner;
    if (!storage_.Get(OwnerItem(), &owner) || owner != token_) {
      disowned_ = true;
      Report("another tab of the game has taken over the saved progress; this tab keeps its changes in memory only");
      return;
    }
    if (WriteAll()) {
      unsaved_.clear();
      failing_ = false;
    } else if (!failing_) {
      failing_ = true;
      Report("could not save '" + unsaved_.begin()->first +
             "' (storage full or blocked); keeping changes in memory and retrying with the next save");
    }
  }

  bool WriteAll() {
    if (unsaved_.size() == 1) return storage_.Set(Item(unsaved_.begin()->first), unsaved_.begin()->second);
    if (!storage_.Set(JournalItem(), EncodeJournal(unsaved_))) return false;
    for (const auto& [key, text] : unsaved_) {
      if (!storage_.Set(Item(key), text)) return false;  // the journal stays, to be finished later
    }
    storage_.Remove(JournalItem());
    return true;
  }

  StringStorage& storage_;
  const std::string name_;
  const std::string token_;
  std::function<void(const std::string&)> onError_;
  Changes batch_;    // set inside the open batch
  Changes unsaved_;  // not yet in storage: failed, or kept back once disowned
  int depth_ = 0;
  bool failing_ = false;
  bool disowned_ = false;
};

#ifdef __EMSCRIPTEN__
EM_JS(char*, sr_storage_get, (const char* item), {
  try {
    var v = window.localStorage.getItem(UTF8ToString(item));
    if (v === null) return 0;
    var n = lengthBytesUTF8(v) + 1;
    var p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
  } catch (e) {
    return 0;
  }
});

EM_JS(int, sr_storage_set, (const char* item, const char* value), {
  try {
    window.localStorage.setItem(UTF8ToString(item), UTF8ToString(value));
    return 1;
  } catch (e) {
    return 0;
  }
});

EM_JS(void, sr_storage_remove, (const char* item), {
  try {
    window.localStorage.removeItem(UTF8ToString(item));
  } catch (e) {
  }
});

class LocalStorage final : public StringStorage {
 public:
  bool Get(const std::string& item, std::string* value) override {
    char* v = sr_storage_get(item.c_str());
    if (!v) return false;
    *value = v;
    std::free(v);
    return true;
  }
  bool Set(const std::string& item, const std::string& value) override {
    return sr_storage_set(item.c_str(), value.c_str()) != 0;
  }
  void Remove(const std::string& item) override { sr_storage_remove(item.c_str()); }
};

// Owns the page's storage for the store that uses it.
class WebPrefs final : public Prefs {
 public:
  explicit WebPrefs(const std::string& name) {
    const uint64_t token = static_cast<uint64_t>(emscripten_random() * 4294967296.0) << 21 ^
                           static_cast<uint64_t>(emscripten_get_now() * 1000.0);
    inner_ = OpenStringStoragePrefs(storage_, name, token, [](const std::string& line) {
      emscripten_log(EM_LOG_ERROR, "soulrope: %s", line.c_str());
    });
  }
  bool HasKey(const std::string& key) override { return inner_->HasKey(key); }
  int GetInt(const std::string& key, int d) override { return inner_->GetInt(key, d); }
  void SetInt(const std::string& key, int v) override { inner_->SetInt(key, v); }
  float GetFloat(const std::string& key, float d) override { return inner_->GetFloat(key, d); }
  void SetFloat(const std::string& key, float v) override { inner_->SetFloat(key, v); }
  void Begin() override { inner_->Begin(); }
  void Commit() override { inner_->Commit(); }

 private:
  LocalStorage storage_;
  std::unique_ptr<Prefs> inner_;  // after storage_, so it goes first
};
#endif

}  // namespace

std::unique_ptr<Prefs> OpenStringStoragePrefs(StringStorage& storage, const std::string& name, uint64_t token,
                                              std::function<void(const std::string&)> onError) {
  return std::make_unique<StoragePrefs>(storage, name, token, std::move(onError));
}

#ifdef __EMSCRIPTEN__
std::unique_ptr<Prefs> OpenWebPrefs(const std::string& name) { return std::make_unique<WebPrefs>(name); }
#else
std::unique_ptr<Prefs> OpenWebPrefs(const std::string&) { return nullptr; }
#endif

}  // namespace engine
