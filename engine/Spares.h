// Heap buffers left by destroyed components for the next ones of their kind,
// so that a copy of a template made again (a new human, a rope) needs nothing
// from the heap for them. Only a buffer's room passes, never its contents.
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

template <class T>
class SpareBuffers {
 public:
  static void Leave(std::vector<T>& v) {
    std::vector<std::vector<T>>& spares = List();
    if (v.capacity() == 0 || spares.size() >= kMost) return;
    v.clear();
    spares.push_back(std::move(v));
  }
  static void Take(std::vector<T>& v) {
    std::vector<std::vector<T>>& spares = List();
    if (spares.empty()) return;
    v = std::move(spares.back());
    spares.pop_back();
  }

 private:
  static constexpr size_t kMost = 256;
  // Never destroyed: components may go after the end of main.
  static std::vector<std::vector<T>>& List() {
    static auto* spares = new std::vector<std::vector<T>>();
    return *spares;
  }
};

}  // namespace engine
