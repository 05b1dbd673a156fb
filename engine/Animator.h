// Animation controller parameters: booleans and triggers. The view plays the
// clips from them; the game only sets them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"

namespace engine {

class Animator : public Component {
  SR_COMPONENT(Animator)

 public:
  // The controller's look, for the view ("reaper", "human", "camera"...).
  std::string controller;

  Animator();
  ~Animator() override;

  void Fields(FieldVisitor& v) override { v("controller", controller); }

  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  // Set and not yet consumed or reset.
  bool IsTriggerSet(std::string_view name) const;
  // Times the trigger has been set since the scene started.
  int TriggerCount(std::string_view name) const;
  // The view takes a set trigger when it starts the matching clip.
  bool ConsumeTrigger(std::string_view name);

  // Changes whenever a parameter may have changed, and differs between any
  // two animators: a caller that set a parameter and sees the same stamp
  // later knows it still holds what it set.
  uint64_t changeStamp() const { return stamp_; }
  // The one component to wake (its FixedUpdate) whenever the stamp changes;
  // it says when it goes (null: none).
  void WakeOnChange(Component* c) { waker_ = c; }
  Component* waker() const { return waker_; }

 private:
  struct Param {
    std::string name;
    bool value = false;
    bool trigger = false;
    int count = 0;
  };
  Param& Get(std::string_view name);
  const Param* Peek(std::string_view name) const;
  // The first few parameters (a human has two) live in the animator itself.
  static constexpr size_t kInline = 4;
  Param inline_[kInline];
  size_t inlineCount_ = 0;
  std::vector<Param> params_;  // the rest
  static inline uint64_t lastStamp_ = 0;
  uint64_t stamp_ = ++lastStamp_;
  Component* waker_ = nullptr;
};

}  // namespace engine
