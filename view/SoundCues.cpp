#include "view/SoundCues.h"

#include "engine/GameObject.h"
#include "engine/Image.h"
#include "engine/Scene.h"
#include "game/economy/UpgradeManager.h"
#include "game/levels/Level.h"
#include "game/player/Death.h"

namespace view {

size_t SoundCues::Sources::Alive() const {
  size_t n = (death ? 1 : 0) + (upgrades ? 1 : 0);
  for (const auto& gate : gates) n += gate ? 1 : 0;
  return n;
}

bool SoundCues::Find(engine::Scene& scene) {
  const size_t alive = sources_.Alive();
  const bool lost = sources_.scene != &scene || alive < sources_.found;
  if (!lost && sources_.death && sources_.upgrades) return false;
  sources_ = Sources{};
  sources_.scene = &scene;
  sources_.death = scene.FindComponent<game::Death>();
  sources_.upgrades = scene.FindComponent<game::UpgradeManager>();
  for (const game::Level* gate : scene.FindComponents<game::Level>()) sources_.gates.emplace_back(gate);
  sources_.found = sources_.Alive();
  return lost || sources_.found != alive;
}

SoundCues::Seen SoundCues::Look() const {
  Seen s;
  if (const game::Death* d = sources_.death.get()) {
    s.death = d;
    s.ropes = d->catchablesInGame.size();
    s.catches = d->catchCount();
    s.deliveries = d->deliveryCount();
    s.soulsDelivered = d->soulsDelivered();
    s.level = d->GetLevel();
  }
  if (const game::UpgradeManager* u = sources_.upgrades.get()) {
    s.upgrades = u;
    s.upgradeLevels = u->capacity() + u->movement() + u->radius() + u->catchingSpeed() + u->rope();
  }
  for (const auto& ref : sources_.gates) {
    const game::Level* gate = ref.get();
    const engine::Image* notice = gate ? gate->levelRequired : nullptr;
    s.notices.emplace_back(gate, notice && notice->gameObject()->activeSelf());
  }
  return s;
}

void SoundCues::Observe(engine::Scene& scene, CueSink& sink) {
  const bool changed = Find(scene);
  Seen now = Look();
  if (seen_ && !changed) {
    if (now.death && now.death == last_.death) {
      if (now.ropes > last_.ropes) sink.Play(Sound::RopeAttach);
      if (now.catches > last_.catches) sink.Play(Sound::Catch);
      // Walking into the soul house empty-handed counts as a visit, not a delivery.
      if (now.deliveries > last_.deliveries && now.soulsDelivered > last_.soulsDelivered)
        sink.Play(Sound::Delivery);
    }
    if (now.upgrades && now.upgrades == last_.upgrades && now.upgradeLevels > last_.upgradeLevels)
      sink.Play(Sound::Purchase);
    if (now.death && now.death == last_.death && now.level > last_.level) sink.Play(Sound::LevelUp);
    bool shown = false;
    for (const auto& [gate, up] : now.notices) {
      if (!up || !gate) continue;
      for (const auto& [oldGate, wasUp] : last_.notices)
        if (oldGate == gate && !wasUp) shown = true;
    }
    if (shown) sink.Play(Sound::LockedGate);
  }
  last_ = std::move(now);
  seen_ = true;
}

}  // namespace view
