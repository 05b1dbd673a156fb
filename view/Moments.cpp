/*
 * Turns changes in the game's counters into short-lived effects for the overlay. Each Observe ages
 * the effects already running, compares the counters, gate states and balance with those kept from
 * the previous call, starts new effects from the differences, and keeps the new values for the
 * next call. Fill copies the state out and changes nothing here. While seen_ is false, differences
 * are not reported.
 */
#include "view/Moments.h"

#include <algorithm>
#include <cmath>

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "engine/Text.h"
#include "game/economy/CurrencyManager.h"
#include "game/levels/Level.h"
#include "game/player/Death.h"
#include "game/services/AdManager.h"
#include "game/ui/InGameView.h"

namespace view {

using engine::Vec3;

namespace {

// How far past the gate, along its facing, the reaper stands (positive: the side it faces).
float Across(const game::Level& gate, Vec3 p) {
  const Vec3 forward = gate.transform().rotation() * Vec3::Forward();
  return engine::Dot(p - gate.transform().position(), forward);
}

std::string Plus(float v) {
  std::string s = "+";
  s += engine::FormatFloat(v);
  return s;
}

}  // namespace

void Moments::Find(engine::Scene& scene) {
  bool complete = death_ && currency_ && hud_;
  // One destroyed gate is enough to search for everything again. A changed scene also clears
  // seen_, so its counters are not compared with the old scene's.
  for (const auto& [g, open] : gates_) complete = complete && g;
  if (scene_ == &scene && complete) return;
  if (scene_ != &scene) seen_ = false;
  scene_ = &scene;
  death_ = scene.FindComponent<game::Death>();
  currency_ = scene.FindComponent<game::CurrencyManager>();
  hud_ = scene.FindComponent<game::InGameView>();
  gates_.clear();
  // Storing the present state keeps gates that are already open from being announced.
  for (const game::Level* g : scene.FindComponents<game::Level>()) gates_.emplace_back(g, g->IsOpen());
}

void Moments::Add(const std::string& text, Vec3 at, bool onScreen, engine::Color c) {
  // A burst of catches keeps only the newest few in the air.
  if (numbers_.size() >= 12) numbers_.erase(numbers_.begin());
  // Numbers close together in time rise side by side, not on top of each other.
  int near = 0;
  // Counts the young numbers of the same kind. With none the new one gets no offset, with one it
  // moves 0.7 along x and 0.25 up, with two -0.7 along x and 0.5 up, and with three it starts over
  // at none.
  for (const FloatingNumber& o : numbers_) near += o.onScreen == onScreen && o.age < 0.5f;
  FloatingNumber n;
  n.text = text;
  n.at = at + Vec3{0.7f * static_cast<float>(near % 3 == 0 ? 0 : (near % 3 == 1 ? 1 : -1)), 0.25f * static_cast<float>(near % 3), 0};
  n.onScreen = onScreen;
  n.color = c;
  numbers_.push_back(std::move(n));
}

void Moments::Observe(engine::Scene& scene) {
  Find(scene);
  const double now = scene.time().time();
  // Zero on a first look, and never negative should the clock go back.
  const float dt = seen_ ? static_cast<float>(std::max(0.0, now - lastTime_)) : 0.0f;
  lastTime_ = now;
  const game::Death* death = death_.get();
  const game::CurrencyManager* currency = currency_.get();
  const game::AdManager* ads = game::AdManager::instance;
  const float balance = currency ? currency->GetCurrency() : 0.0f;
  const float rewarded = ads ? ads->stats().creditedTotal : 0.0f;
  if (death) reaper_ = death->transform().position();

  for (FloatingNumber& n : numbers_) n.age += dt;
  numbers_.erase(std::remove_if(numbers_.begin(), numbers_.end(),
                                [](const FloatingNumber& n) { return n.age > kNumberSeconds; }),
                 numbers_.end());
  // Level 0 means no banner, and then its age stands still.
  if (bannerLevel_ > 0 && (bannerAge_ += dt) > kBannerSeconds) bannerLevel_ = 0;

  if (seen_ && death) {
    if (death->soulsCaught() > caught_)
      Add(Plus(death->soulsCaught() - caught_), reaper_, false, engine::Color{0.7f, 0.95f, 1.0f, 1.0f});
    if (death->soulsDelivered() > delivered_)
      Add(Plus(death->soulsDelivered() - delivered_), reaper_ + Vec3{0, 0.6f, 0}, false,
          engine::Color{1.0f, 0.85f, 0.3f, 1.0f});
    if (death->GetLevel() > level_) {
      bannerLevel_ = death->GetLevel();
      bannerAge_ = 0.0f;
    }
  }
  if (seen_ && rewarded > rewarded_) Add(Plus(rewarded - rewarded_), Vec3{}, true, engine::Color{1, 0.85f, 0.3f, 1});

  // A gate that opens while the game is watched: point the way until the reaper is through.
  for (auto& [ref, wasOpen] : gates_) {
    const game::Level* g = ref.get();
    if (!g) continue;
    if (seen_ && !wasOpen && g->IsOpen()) {
      gate_ = g;
      gateSide_ = Across(*g, reaper_) >= 0.0f ? 1.0f : -1.0f;
    }
    wasOpen = g->IsOpen();
  }
  // gateSide_ makes the product positive on the starting side, so the pointer ends once the reaper
  // is more than 1 unit past the gate. Opened from -3, the side is -1: at 0.5 the product is -0.5
  // and the pointer stays, at 1.2 it is -1.2 and the pointer goes.
  if (const game::Level* g = gate_.get(); g && Across(*g, reaper_) * gateSide_ < -1.0f) gate_ = {};

  // The balance counts up to a raise; a spend shows at once.
  if (!seen_ || balance < shown_) {
    shown_ = countFrom_ = balance;
    countAge_ = kCountSeconds;
  } else if (balance > shown_ && countAge_ >= kCountSeconds) {
    // A raise during a running count does not restart it; the formula below just aims at the new
    // balance.
    countFrom_ = shown_;
    countAge_ = 0.0f;
  }
  if (countAge_ < kCountSeconds) {
    countAge_ = std::min(kCountSeconds, countAge_ + dt);
    const float u = countAge_ / kCountSeconds;
    // Fast first, then slowing: from 100 to 200, half the time gives 1 - 0.25 = 0.75, so 175
    // shows.
    const float eased = 1.0f - (1.0f - u) * (1.0f - u);
    shown_ = countFrom_ + (balance - countFrom_) * eased;
    if (countAge_ >= kCountSeconds) shown_ = balance;
  } else {
    shown_ = balance;
  }
  countText_ = shown_ < balance ? engine::FormatInt(static_cast<long long>(std::floor(shown_))) : std::string();

  if (death) {
    caught_ = death->soulsCaught();
    delivered_ = death->soulsDelivered();
    level_ = death->GetLevel();
  }
  rewarded_ = rewarded;
  seen_ = true;
}

void Moments::Fill(Overlay* o) const {
  o->bannerLevel = bannerLevel_;
  o->bannerAge = bannerAge_;
  if (const game::Level* g = gate_.get()) {
    o->newArea = true;
    o->newAreaFrom = reaper_;
    o->newAreaAt = g->transform().position();
  }
  o->numbers = numbers_;
  if (const game::InGameView* hud = hud_.get()) o->countLabel = hud->soulsLabel();
  o->countText = countText_;
}

}  // namespace view
