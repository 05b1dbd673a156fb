#include "app/Autoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/ReplayFormat.h"
#include "app/Session.h"
#include "engine/Button.h"
#include "engine/Joystick.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "game/humans/Catchable.h"
#include "game/humans/EnemyController.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Death.h"
#include "game/services/AdManager.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"

namespace app {

using engine::Vec2;
using engine::Vec3;

namespace {

float Flat(Vec3 a, Vec3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z)); }

Vec2 Toward(Vec3 from, Vec3 to) {
  Vec2 d{to.x - from.x, to.z - from.z};
  float m = d.Magnitude();
  return m > 1e-4f ? d * (1.0f / m) : Vec2{};
}

// A price as the menu shows it; "MAX!" and anything else unreadable is no price.
bool ReadPrice(const std::string& text, float* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  float v = std::strtof(text.c_str(), &end);
  if (end == text.c_str()) return false;
  *out = v;
  return true;
}

}  // namespace

Autoplay::Autoplay(Session& session) : session_(session) {}

game::Death* Autoplay::death() {
  if (!death_) death_ = session_.scene().FindComponent<game::Death>();
  return death_.get();
}

Vec2 Autoplay::Noisy(Vec2 v) {
  // A thumb wanders around the wanted direction, rests now and then, and is
  // coarser than a float: what a person's input looks like to the game.
  std::normal_distribution<float> wander(0.0f, 0.08f * noise_);
  std::uniform_real_distribution<float> chance(0.0f, 1.0f);
  drift_ = std::clamp(drift_ * 0.97f + wander(noiseRandom_), -0.6f * noise_, 0.6f * noise_);
  if (restFrames_ > 0) {
    --restFrames_;
    return {};
  }
  if (chance(noiseRandom_) < 0.004f * noise_) restFrames_ = 6 + static_cast<int>(chance(noiseRandom_) * 24.0f);
  if (v.x == 0.0f && v.y == 0.0f) return v;
  const float c = std::cos(drift_), s = std::sin(drift_);
  reach_ = std::clamp(reach_ + (chance(noiseRandom_) - 0.5f) * 0.04f * noise_, 0.5f, 1.0f);
  return replay::QuantizeStick({(v.x * c - v.y * s) * reach_, (v.x * s + v.y * c) * reach_});
}

void Autoplay::Steer(Vec2 v) {
  if (!joysticksFound_) {
    for (engine::Joystick* j : session_.scene().FindComponents<engine::Joystick>()) joysticks_.emplace_back(j);
    joysticksFound_ = true;
  }
  if (noise_ > 0.0f) v = Noisy(v);
  // A hidden joystick cannot be touched.
  for (auto& ref : joysticks_)
    if (engine::Joystick* j = ref.get(); j && j->gameObject()->activeInHierarchy()) j->SetInput(v);
}

bool Autoplay::HandleAds() {
  services::SimulatedAdClient* ads = session_.ads();
  if (!ads || !ads->showing().active) return false;
  // The ad covers the screen: nothing to steer until it is closed.
  Steer({});
  if (ads->CountdownLeft() <= 0.0f) session_.CloseAd();
  return true;
}

bool Autoplay::HandleMenu() {
  game::ViewController* vc = game::ViewController::instance;
  if (!vc) return false;
  auto* menu = vc->GetView<game::UpgradeView>();
  auto* hud = vc->GetView<game::InGameView>();
  if (!menu) return false;
  using Track = game::UpgradeView::Track;
  const Track tracks[] = {Track::Capacity, Track::Movement, Track::Radius, Track::CatchingSpeed, Track::Rope};
  // The cheapest purchase the menu offers right now.
  engine::Button* cheapest = nullptr;
  float best = 0.0f;
  for (Track t : tracks) {
    engine::Button* b = menu->button(t);
    engine::Label* cost = menu->costLabel(t);
    float price;
    if (!b || !b->interactable || !cost || !ReadPrice(cost->text, &price)) continue;
    if (!cheapest || price < best) {
      cheapest = b;
      best = price;
    }
  }
  if (vc->current() == menu) {
    Steer({});
    if (cheapest)
      session_.Click(cheapest);
    else if (menu->exitButton())
      session_.Click(menu->exitButton());
    return true;
  }
  // One tap per frame, as a finger would.
  if (cheapest && hud && vc->current() == hud) {
    if (engine::GameObject* go = session_.scene().Find("UI/Screens/HUD/UpgradeButton"))
      if (auto* b = go->GetComponent<engine::Button>(); session_.Click(b)) {
        Steer({});
        return true;
      }
  }
  return false;
}

game::Catchable* Autoplay::PickTarget(Vec3 here, int region, float* nearest) {
  game::Catchable* best = nullptr;
  float bestD = 1e9f;
  game::LevelManager* lm = game::LevelManager::instance;
  // The humans in town are the ones the population keeps.
  for (int g = 0; lm && g < game::LevelManager::kGroupCount; ++g)
    for (game::EnemyController* e : *lm->group(g).inGame) {
      game::Catchable* c = e->GetCatchable();
      if (!c || c->IsBeingDead() || c->IsCatched()) continue;
      Vec3 p = c->transform().position();
      float d = Flat(here, p);
      if (d >= bestD || grid_.Region(p) != region) continue;
      bestD = d;
      best = c;
    }
  *nearest = bestD;
  return best;
}

void Autoplay::TrackDeadTime(const game::Catchable* next, float nearest, double now) {
  game::Death* d0 = death();
  float reach = (d0 ? d0->GetDetectRadius() : 3.0f) + 6.0f;
  if (next && nearest <= reach) lastHumanNear_ = now;
  maxDead_ = std::max(maxDead_, now - lastHumanNear_);
}

Vec2 Autoplay::Follow(Vec3 goal, double now) {
  Vec3 here = death()->transform().position();
  if (path_.empty() || now >= nextPlan_ || Flat(goal, pathGoal_) > 1.5f) {
    grid_.FindPath(here, goal, path_);
    pathGoal_ = goal;
    nextPlan_ = now + 0.4;
  }
  while (!path_.empty() && Flat(here, path_.front()) < 0.6f && path_.size() > 1) path_.erase(path_.begin());
  if (path_.empty()) return Toward(here, goal);
  return Toward(here, path_.front());
}

Vec2 Autoplay::Move() {
  engine::Scene& scene = session_.scene();
  game::Death* death = this->death();
  if (!death) return {};
  const double now = scene.time().frameTime();
  const Vec3 here = death->transform().position();

  // Gates change what can be walked.
  int open = 0;
  if (game::LevelManager* lm = game::LevelManager::instance)
    for (game::Level* g : lm->levels) open += g && g->IsOpen();
  if (!grid_.built() || open != gridGates_) {
    grid_.Build(scene, scene.physics().GetMask({"Wall"}), 0.6f);
    gridGates_ = open;
    path_.clear();
  }
  const int region = grid_.Region(here);
  // One look at the crowd a frame: nothing below changes it.
  float nearest;
  game::Catchable* next = PickTarget(here, region, &nearest);
  TrackDeadTime(next, nearest, now);

  const float radius = death->GetDetectRadius();
  const float room = death->GetMaxCapacity() - death->GetCapacity();
  bool notice = false;
  if (game::ViewController* vc = game::ViewController::instance)
    if (auto* hud = vc->GetView<game::InGameView>(); hud && hud->noCapacityNotice())
      notice = hud->noCapacityNotice()->activeInHierarchy();

  if (room <= 0.0f || notice || (next && death->GetCapacity() > 0.0f && static_cast<float>(next->capacity) > room))
    goingHome_ = true;
  if (goingHome_ && death->GetCapacity() <= 0.0f && death->GetSoul() <= 0.0f) goingHome_ = false;

  // Ropes in hand come first: stay close enough for them to hold.
  const std::vector<game::Catchable*>& held = death->catchablesInGame;
  game::Catchable* farthest = nullptr;
  float far = 0.0f;
  for (game::Catchable* c : held) {
    float d = Flat(here, c->transform().position());
    if (d > far) {
      far = d;
      farthest = c;
    }
  }
  if (farthest && far > 0.7f * radius) return Toward(here, farthest->transform().position());

  if (goingHome_) {
    engine::Transform* house = game::LevelManager::instance ? game::LevelManager::instance->GetSoulHouse() : nullptr;
    if (!house) return {};
    if (!held.empty()) return {};  // finish what is roped first, then go
    const float toHouse = Flat(here, house->position());
    // Souls caught while standing inside are only delivered on the next entry.
    if (toHouse < 1.5f) leavingHouse_ = true;
    if (leavingHouse_ && toHouse > 5.0f) leavingHouse_ = false;
    if (leavingHouse_) {
      Vec3 h = house->position();
      Vec3 out{h.x + (here.x - h.x >= 0.0f ? 6.0f : -6.0f), 0.0f, h.z + 6.0f};
      return Follow(out, now);
    }
    return Follow(house->position(), now);
  }
  leavingHouse_ = false;

  if (!next) return {};
  // Close in until the human is well inside the radius, then let the ropes work.
  if (!held.empty()) {
    bool roomForMore = static_cast<float>(held.size()) < death->maxCatchingRopes;
    if (roomForMore && nearest < radius * 1.6f && far < 0.4f * radius) return Toward(here, next->transform().position());
    return {};
  }
  if (nearest < 0.35f * radius) return {};
  return Follow(next->transform().position(), now);
}

void Autoplay::Act() {
  engine::Scene& scene = session_.scene();
  const double now = scene.time().frameTime();
  if (HandleAds()) {
    lastHumanNear_ = now;  // under an ad nobody can play: not dead time
    return;
  }
  if (services::SimulatedSocialClient* social = session_.social(); social && social->screenOpen()) {
    session_.SetSocialScreen(false);
    return;
  }
  if (HandleMenu()) return;
  // The reward can wait for an empty load: an ad on the way home holds up a delivery.
  game::Death* d = death();
  const bool unloaded = d && d->GetCapacity() <= 0.0f && d->catchablesInGame.empty();
  if (game::AdManager* ad = game::AdManager::instance;
      ad && ad->rewardedButton && unloaded && now >= nextRewardedTry_) {
    if (auto* b = ad->rewardedButton->GetComponent<engine::Button>(); b && b->CanBePressed()) {
      session_.Click(b);
      nextRewardedTry_ = now + 2.0;
    }
  }
  Steer(Move());
}

}  // namespace app
