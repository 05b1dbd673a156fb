/*
 * Boils the running game down to nine 32-bit numbers, one per part, so two runs can be compared
 * part by part. The constructor looks up six components in the session's scene and keeps weak
 * references to them, while Take reads the level, ad and view managers through their global
 * instances on each call. Take feeds each part's values to that part's own Hash in a fixed order,
 * so equal values give equal numbers.
 */
#include "app/StateChecksum.h"

#include <cstring>

#include "app/Session.h"
#include "engine/GameObject.h"
#include "game/camera/CameraManager.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/economy/UpgradeManager.h"
#include "game/humans/Catchable.h"
#include "game/humans/EnemyController.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Controller.h"
#include "game/player/Death.h"
#include "game/services/AdManager.h"
#include "game/ui/ViewController.h"

namespace app {

namespace {

// FNV-1a over the bytes of each value, 32 bits. Only types of one size on
// every target: a browser's replay is checked by the desktop build.
class Hash {
 public:
  // Hashes the object's raw bytes, so T must be a plain value without padding. Floats count by bit
  // pattern: 0.0 and -0.0 give different results.
  template <class T>
  Hash& operator<<(const T& v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (unsigned char c : b) {
      // FNV-1a xors before it multiplies, and the unsigned product wraps modulo 2^32. A false bool
      // is one zero byte, yet it still moves a fresh hash from 2166136261 to 84696351.
      h_ ^= c;
      h_ *= 16777619u;
    }
    return *this;
  }
  Hash& operator<<(const std::string& s) {
    for (unsigned char c : s) {
      h_ ^= c;
      h_ *= 16777619u;
    }
    // The length closes the string, so "ab" then "c" differs from "a" then "bc". The cast keeps it
    // eight bytes where size_t has four.
    return *this << static_cast<uint64_t>(s.size());
  }
  Hash& operator<<(const engine::Vec3& v) { return *this << v.x << v.y << v.z; }
  Hash& operator<<(const engine::Quat& q) { return *this << q.x << q.y << q.z << q.w; }
  uint32_t value() const { return h_; }

 private:
  uint32_t h_ = 2166136261u;
};

}  // namespace

const std::vector<std::string>& ChecksumFields() {
  static const std::vector<std::string> kFields = {"time", "reaper", "humans", "economy", "gates",
                                                   "ads",  "random", "screen", "camera"};
  return kFields;
}

// The session must outlive this object, which holds it by reference, and its scene must be loaded
// already. A component absent now is not looked for again.
StateChecksums::StateChecksums(Session& session) : session_(session) {
  engine::Scene& scene = session.scene();
  controller_ = scene.FindComponent<game::Controller>();
  death_ = scene.FindComponent<game::Death>();
  currency_ = scene.FindComponent<game::CurrencyManager>();
  experience_ = scene.FindComponent<game::ExperienceManager>();
  upgrades_ = scene.FindComponent<game::UpgradeManager>();
  camera_ = scene.FindComponent<game::CameraManager>();
}

std::vector<uint32_t> StateChecksums::Take() {
  Session& session = session_;
  engine::Scene& scene = session.scene();
  Hash time, reaper, humans, economy, gates, ads, random, screen, camera;
  const engine::Time& t = scene.time();
  time << t.frameTime() << t.fixedTime() << t.unscaledTime() << t.timeScale() << t.fixedStepCount() << t.frameCount();
  if (auto* c = controller_.get())
    reaper << c->transform().position() << c->transform().rotation() << c->speed << c->input.x << c->input.y;
  if (auto* d = death_.get())
    reaper << d->currentCapacity << d->maxCapacity << d->soulCounter << d->level << d->detectRadius
           << d->catchingSpeed << d->maxCatchingRopes << static_cast<uint64_t>(d->catchablesInGame.size()) << d->catchCount();
  if (game::LevelManager* lm = game::LevelManager::instance) {
    // Group order and the order within inGame both count: the same humans listed in another
    // sequence give another checksum.
    for (int i = 0; i < game::LevelManager::kGroupCount; ++i)
      for (game::EnemyController* e : *lm->group(i).inGame) {
        humans << e->transform().position() << e->transform().rotation() << e->isFear << e->isIdle
               << e->currentMovementSpeed;
        if (e->catchable) humans << e->catchable->isBeingDead << e->catchable->isInRangeOfDeath << e->catchable->isCatched;
      }
    humans << lm->placedCount() << lm->removedCount();
    for (game::Level* g : lm->levels)
      if (g) {
        gates << g->IsOpen();
        if (g->leftDoor) gates << g->leftDoor->transform().rotation();
        if (g->rightDoor) gates << g->rightDoor->transform().rotation();
      }
  }
  if (auto* c = currency_.get()) economy << c->GetCurrency();
  if (auto* e = experience_.get()) economy << e->GetExp();
  if (auto* u = upgrades_.get())
    economy << u->capacity() << u->movement() << u->radius() << u->catchingSpeed() << u->rope();
  if (game::AdManager* a = game::AdManager::instance)
    ads << a->intersititialTimer << a->intersititialCondition << a->intersititialRetryAttempt << a->rewardedTimer
        << a->rewardedCondition << a->rewardedRetryAttempt << a->stats().interstitialsShown << a->stats().rewardedShown
        << a->stats().creditedTotal;
  if (auto* client = session.ads()) ads << client->loadsRequested() << client->showing().active;
  engine::Random copy = scene.random();  // its next number stands for its state
  // Drawn from the copy, so taking checksums does not advance the scene's own generator and change
  // the game that follows.
  random << copy.NextU32();
  if (game::ViewController* vc = game::ViewController::instance)
    if (game::View* v = vc->current()) screen << v->gameObject()->name();
  if (auto* social = session.social()) screen << social->screenOpen();
  if (auto* cam = camera_.get()) {
    camera << cam->transform().position();
    if (cam->mainCam) camera << cam->mainCam->orthographicSize;
  }
  // Must match kFields position by position: the fifth value is "gates" in both. A part with
  // nothing mixed in keeps the start value 2166136261.
  return {time.value(),  reaper.value(), humans.value(), economy.value(), gates.value(),
          ads.value(),   random.value(), screen.value(), camera.value()};
}

}  // namespace app
