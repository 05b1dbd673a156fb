// The moments that pay off, as the view sees them happen: a banner while the
// level rises, a pointer to the gate that just opened until the reaper passes
// through it, numbers rising where souls and currency were earned, and the
// balance counting up. It reads the scene and keeps only its own state.
#pragma once

#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "view/Renderer.h"

namespace engine {
class Scene;
}
namespace game {
class CurrencyManager;
class Death;
class InGameView;
class Level;
}  // namespace game

namespace view {

class Moments {
 public:
  static constexpr float kBannerSeconds = 4.0f;
  static constexpr float kNumberSeconds = 1.4f;
  static constexpr float kCountSeconds = 0.8f;

  // Once per drawn frame; times follow the game's clock. The first call, and
  // the first after the scene changed, only records.
  void Observe(engine::Scene& scene);
  void Fill(Overlay* o) const;

  int bannerLevel() const { return bannerLevel_; }
  bool newArea() const { return gate_ != nullptr; }
  const std::vector<FloatingNumber>& numbers() const { return numbers_; }
  // The balance as shown now, while it counts up; empty when it shows the real one.
  const std::string& countText() const { return countText_; }

 private:
  void Find(engine::Scene& scene);
  void Add(const std::string& text, engine::Vec3 at, bool onScreen, engine::Color c);

  const engine::Scene* scene_ = nullptr;
  engine::WeakRef<const game::Death> death_;
  engine::WeakRef<const game::CurrencyManager> currency_;
  engine::WeakRef<const game::InGameView> hud_;
  std::vector<std::pair<engine::WeakRef<const game::Level>, bool>> gates_;  // gate, open when last seen
  bool seen_ = false;
  double lastTime_ = 0.0;
  int level_ = 0;
  float caught_ = 0.0f, delivered_ = 0.0f, rewarded_ = 0.0f;
  // The banner.
  int bannerLevel_ = 0;
  float bannerAge_ = 0.0f;
  // The gate to pass through, and on which side of it the reaper stood when it opened.
  engine::WeakRef<const game::Level> gate_;
  float gateSide_ = -1.0f;
  std::vector<FloatingNumber> numbers_;
  // The count: from `countFrom` to the balance over kCountSeconds.
  float shown_ = 0.0f, countFrom_ = 0.0f, countAge_ = kCountSeconds;
  std::string countText_;
  engine::Vec3 reaper_{};
};

}  // namespace view
