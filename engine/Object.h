// Base of everything that lives in a scene and can be destroyed while others
// still hold a pointer to it; a WeakRef tells whether it is still there.
#pragma once

#include <memory>

namespace engine {

// A token for LifeToken: every object that is watched has one, so their small
// blocks are kept and handed out again instead of going to the heap.
std::shared_ptr<char> NewLifeToken();

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // Expires when the object is destroyed.
  std::weak_ptr<const char> LifeToken() const {
    if (!life_) life_ = NewLifeToken();
    return life_;
  }

 protected:
  // For a scene object whose destruction takes effect before its memory goes:
  // every WeakRef to it reads as null from now on.
  void ExpireLifeToken() { life_.reset(); }

 private:
  mutable std::shared_ptr<char> life_;
};

// A pointer that reads as null once its target has been destroyed.
template <class T>
class WeakRef {
 public:
  WeakRef() = default;
  WeakRef(T* p) : ptr_(p) {  // NOLINT: implicit on purpose, like a pointer
    if (p) token_ = p->LifeToken();
  }
  T* get() const { return (ptr_ && !token_.expired()) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const T* p) const { return get() == p; }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<const char> token_;
};

}  // namespace engine
