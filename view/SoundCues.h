// Turns what happened in the game since the last drawn frame into sound cues.
// It only reads the scene: the game knows nothing of sound, and the view finds
// out by comparing what it sees now with what it saw a frame ago.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "view/Audio.h"

namespace engine {
class Scene;
}
namespace game {
class Death;
class Level;
class UpgradeManager;
}  // namespace game

namespace view {

class SoundCues {
 public:
  // Once per drawn frame. The first call, and the first after the reaper or the
  // scene changed, only records. Also passes the player's mute setting on.
  void Observe(engine::Scene& scene, CueSink& sink);
  // Forget the last frame (a new scene is about to be observed).
  void Reset() { *this = SoundCues{}; }

 private:
  struct Seen {
    const engine::Scene* scene = nullptr;
    const game::Death* death = nullptr;
    size_t ropes = 0;
    int catches = 0;
    int deliveries = 0;
    float soulsDelivered = 0.0f;
    int level = 0;
    const game::UpgradeManager* upgrades = nullptr;
    int upgradeLevels = 0;
    std::vector<std::pair<const game::Level*, bool>> notices;  // gate, its notice shown
  };
  static Seen Look(engine::Scene& scene);

  Seen last_;
  bool seen_ = false;
  bool muteKnown_ = false;
  bool muted_ = false;
};

}  // namespace view
