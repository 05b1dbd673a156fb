#include "view/SoundCues.h"

#include "engine/GameObject.h"
#include "engine/Image.h"
#include "engine/Scene.h"
#include "game/economy/UpgradeManager.h"
#include "game/levels/Level.h"
#include "game/player/Death.h"
#include "game/ui/AudioSettings.h"

namespace view {

SoundCues::Seen SoundCues::Look(engine::Scene& scene) {
  Seen s;
  s.scene = &scene;
  if (const game::Death* d = scene.FindComponent<game::Death>()) {
    s.death = d;
    s.ropes = d->catchablesInGame.size();
    s.catches = d->catchCount();
    s.deliveries = d->deliveryCount();
    s.soulsDelivered = d->soulsDelivered();
    s.level = d->GetLevel();
  }
  if (const game::UpgradeManager* u = scene.FindComponent<game::UpgradeManager>()) {
    s.upgrades = u;
    s.upgradeLevels = u->capacity() + u->movement() + u->radius() + u->catchingSpeed() + u->rope();
  }
  for (const game::Level* gate : scene.FindComponents<game::Level>()) {
    const engine::Image* notice = gate->levelRequired;
    s.notices.emplace_back(gate, notice && notice->gameObject()->activeSelf());
  }
  return s;
}

void SoundCues::Observe(engine::Scene& scene, CueSink& sink) {
  // The setting first, so that a cue of this frame already obeys it.
  if (const game::AudioSettings* settings = scene.FindComponent<game::AudioSettings>()) {
    if (!muteKnown_ || settings->muted != muted_) sink.SetMuted(settings->muted);
    muteKnown_ = true;
    muted_ = settings->muted;
  }

  Seen now = Look(scene);
  const bool compare = seen_ && now.scene == last_.scene;
  if (compare && now.death && now.death == last_.death) {
    if (now.ropes > last_.ropes) sink.Play(Sound::RopeAttach);
    if (now.catches > last_.catches) sink.Play(Sound::Catch);
    // Walking into the soul house empty-handed counts as a visit, not a delivery.
    if (now.deliveries > last_.deliveries && now.soulsDelivered > last_.soulsDelivered) sink.Play(Sound::Delivery);
  }
  if (compare && now.upgrades && now.upgrades == last_.upgrades && now.upgradeLevels > last_.upgradeLevels)
    sink.Play(Sound::Purchase);
  if (compare && now.death && now.death == last_.death && now.level > last_.level) sink.Play(Sound::LevelUp);
  if (compare) {
    bool shown = false;
    for (const auto& [gate, up] : now.notices) {
      if (!up) continue;
      for (const auto& [oldGate, wasUp] : last_.notices)
        if (oldGate == gate && !wasUp) shown = true;
    }
    if (shown) sink.Play(Sound::LockedGate);
  }
  last_ = std::move(now);
  seen_ = true;
}

}  // namespace view
