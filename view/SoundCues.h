// Turns what happened in the game since the last drawn frame into sound cues.
// It only reads the scene: the game knows nothing of sound, and the view finds
// out by comparing what it sees now with what it saw a frame ago.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/Object.h"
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
  // Once per drawn frame. The first call, and the first after the scene changed
  // or something it watched went away or turned up, only records.
  void Observe(engine::Scene& scene, CueSink& sink);
  // Forget everything (a new scene is about to be observed).
  void Reset() { *this = SoundCues{}; }

 private:
  struct Seen {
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
  // What to look at, found once per scene: searching every object each frame
  // would cost more than all the rest. Searched again when the scene changes,
  // something found is gone, or something was missing. Gates added later to a
  // complete scene are not seen (the town has all of its own from the start).
  struct Sources {
    const engine::Scene* scene = nullptr;
    engine::WeakRef<const game::Death> death;
    engine::WeakRef<const game::UpgradeManager> upgrades;
    std::vector<engine::WeakRef<const game::Level>> gates;
    size_t found = 0;  // how many of the above were there when searched
    size_t Alive() const;
  };
  // True when what is watched changed: that frame only records.
  bool Find(engine::Scene& scene);
  Seen Look() const;

  Sources sources_;
  Seen last_;
  bool seen_ = false;
};

}  // namespace view
