// Keyboard state as the game sees it: keys held, and keys that went down in
// this frame. The view (or a test script) reports key changes between frames.
#pragma once

#include <bitset>

#include "engine/Key.h"

namespace engine {

class Input {
 public:
  void SetKey(Key k, bool down) {
    size_t i = static_cast<size_t>(k);
    if (down && !held_[i]) wentDown_[i] = true;
    held_[i] = down;
  }
  void ReleaseAll() { held_.reset(); }

  bool GetKey(Key k) const { return held_[static_cast<size_t>(k)]; }
  // True in the one frame in which the key went down.
  bool GetKeyDown(Key k) const { return downThisFrame_[static_cast<size_t>(k)]; }

  // Called by the scene at the start of each frame's handlers.
  void BeginFrame() {
    downThisFrame_ = wentDown_;
    wentDown_.reset();
  }

 private:
  static constexpr size_t kCount = static_cast<size_t>(Key::Count);
  std::bitset<kCount> held_, wentDown_, downThisFrame_;
};

}  // namespace engine
