// Multicast events: subscribers run in subscription order; raising an event
// with no subscribers does nothing. A subscriber added while the event is being
// raised first runs at the next raise.
#pragma once

#include <cstddef>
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

  void Subscribe(Fn fn) { Add(Entry{std::move(fn), {}, false}); }

  // Skipped once `owner` has been destroyed.
  void Subscribe(const Object* owner, Fn fn) {
    Add(Entry{std::move(fn), owner ? owner->LifeToken() : std::weak_ptr<const char>{}, owner != nullptr});
  }

  template <class C>
  void Subscribe(C* obj, void (C::*method)(Args...)) {
    Subscribe(obj, Fn([obj, method](Args... a) { (obj->*method)(a...); }));
  }

  void Raise(Args... args) {
    ++depth_;
    const size_t n = subs_.size();
    for (size_t i = 0; i < n; ++i) {
      const Entry& e = subs_[i];
      if (e.owned && e.owner.expired()) continue;
      e.fn(args...);
    }
    if (--depth_ == 0 && !pending_.empty()) {
      for (auto& p : pending_) subs_.push_back(std::move(p));
      pending_.clear();
    }
  }

  size_t SubscriberCount() const { return subs_.size() + pending_.size(); }

 private:
  struct Entry {
    Fn fn;
    std::weak_ptr<const char> owner;
    bool owned;
  };

  void Add(Entry e) {
    // While raising, the vector must not move under the running loop.
    if (depth_ > 0)
      pending_.push_back(std::move(e));
    else
      subs_.push_back(std::move(e));
  }

  std::vector<Entry> subs_;
  std::vector<Entry> pending_;
  int depth_ = 0;
};

}  // namespace engine
