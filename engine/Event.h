// Multicast events: subscribers run in subscription order; raising an event
// with no subscribers does nothing. A subscriber added while the event is being
// raised first runs at the next raise.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Object.h"

namespace engine {

template <class... Args>
class Event {
 public:
  using Fn = std::function<void(Args...)>;

  void Subscribe(Fn fn) {
    Entry e;
    e.fn = std::move(fn);
    Add(std::move(e));
  }

  // Skipped once `owner` has been destroyed.
  void Subscribe(const Object* owner, Fn fn) {
    Entry e;
    e.fn = std::move(fn);
    if (owner) {
      e.owner = owner->LifeToken();
      e.owned = true;
    }
    Add(std::move(e));
  }

  // A handler of `obj`'s, skipped once `obj` has been destroyed. Kept as the
  // object and the member itself, so subscribing needs nothing from the heap.
  template <class C>
  void Subscribe(C* obj, void (C::*method)(Args...)) {
    Entry e;
    static_assert(sizeof(method) <= sizeof(e.method), "member pointers of this size are not kept");
    std::memcpy(e.method, &method, sizeof(method));
    e.obj = obj;
    e.call = &CallMember<C>;
    if (obj) {
      e.owner = obj->LifeToken();
      e.owned = true;
    }
    Add(std::move(e));
  }

  void Raise(Args... args) {
    ++depth_;
    const size_t n = count_;
    for (size_t i = 0; i < n; ++i) {
      const Entry& e = At(i);
      if (e.owned && e.owner.expired()) continue;
      if (e.call)
        e.call(e, args...);
      else
        e.fn(args...);
    }
    if (--depth_ == 0 && !pending_.empty()) {
      for (auto& p : pending_) Push(std::move(p));
      pending_.clear();
    }
  }

  size_t SubscriberCount() const { return count_ + pending_.size(); }

 private:
  struct Entry {
    void (*call)(const Entry&, Args...) = nullptr;  // a member of `obj`; else `fn`
    void* obj = nullptr;
    alignas(void*) unsigned char method[2 * sizeof(void*)] = {};
    Fn fn;
    std::weak_ptr<const char> owner;
    bool owned = false;
  };

  template <class C>
  static void CallMember(const Entry& e, Args... args) {
    void (C::*method)(Args...);
    std::memcpy(&method, e.method, sizeof(method));
    (static_cast<C*>(e.obj)->*method)(args...);
  }

  // The first few subscribers live in the event itself.
  static constexpr size_t kInline = 2;
  const Entry& At(size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  void Push(Entry e) {
    if (count_ < kInline)
      inline_[count_] = std::move(e);
    else
      more_.push_back(std::move(e));
    ++count_;
  }
  void Add(Entry e) {
    // While raising, the list must not move under the running loop.
    if (depth_ > 0)
      pending_.push_back(std::move(e));
    else
      Push(std::move(e));
  }

  Entry inline_[kInline];
  std::vector<Entry> more_;
  size_t count_ = 0;
  std::vector<Entry> pending_;
  int depth_ = 0;
};

}  // namespace engine
