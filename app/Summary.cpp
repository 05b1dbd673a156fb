/*
 * Gathers the state of a session into one JSON object and returns it as a single line of text.
 * Components are looked up in the scene and managers through their global instances at the moment
 * of the call, so the figures describe the game as it stands then. A section whose source is
 * missing is left out rather than filled with zeros, so a reader has to check that a key exists.
 * Milestones, bot and view figures come from the caller, and a null pointer drops their keys.
 */
#include "app/Summary.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Autoplay.h"
#include "app/Milestones.h"
#include "app/Session.h"
#include "engine/Animator.h"
#include "engine/GameObject.h"
#include "game/camera/CameraManager.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/economy/UpgradeManager.h"
#include "game/humans/Catchable.h"
#include "game/humans/EnemyController.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Death.h"
#include "game/services/AdManager.h"
#include "game/ui/InGameView.h"
#include "game/ui/ViewController.h"
#include "game/player/Controller.h"

namespace app {

namespace {
nlohmann::json Vec(engine::Vec3 v) { return nlohmann::json::array({v.x, v.y, v.z}); }

// Degrees in [0, 360), clockwise from +z seen from above (+x is 90).
float Heading(const engine::Transform& t) {
  // Passing x before z makes +z the zero direction. Facing +x gives 90; facing -x gives -90 from
  // atan2, which the next step turns into 270.
  engine::Vec3 f = t.forward();
  float h = std::atan2(f.x, f.z) * engine::kRad2Deg;
  return h < 0.0f ? h + 360.0f : h;
}
}  // namespace

std::string Summary(Session& session, const Milestones* milestones, const Autoplay* bot, const ViewStats* view) {
  engine::Scene& scene = session.scene();
  nlohmann::json j;
  j["time"] = scene.time().frameTime();
  j["physicsSteps"] = scene.time().fixedStepCount();
  j["frames"] = scene.time().frameCount();
  j["seed"] = session.seed();
  j["timeScale"] = scene.time().timeScale();
  if (auto* c = scene.FindComponent<game::Controller>()) {
    engine::Transform& t = c->transform();
    nlohmann::json r;
    r["position"] = Vec(t.position());
    r["heading"] = Heading(t);
    r["speed"] = c->speed;
    r["running"] = c->charAnimator ? c->charAnimator->GetBool("isRunning") : false;
    j["reaper"] = r;
    // Nested under the reaper because the displacement is measured from it: a camera at height 10
    // over a reaper at height 0 reports 10 for y. Without a Controller there is no camera entry
    // either.
    if (auto* cam = scene.FindComponent<game::CameraManager>()) {
      engine::Vec3 p = cam->transform().position();
      j["camera"] = {{"position", Vec(p)}, {"displacement", Vec(p - t.position())}};
      if (cam->mainCam) j["camera"]["orthographicSize"] = cam->mainCam->orthographicSize;
    }
  }
  if (auto* d = scene.FindComponent<game::Death>()) {
    j["catches"] = d->catchCount();
    j["soulsCaught"] = d->soulsCaught();
    j["souls"] = d->GetSoul();
    j["load"] = d->GetCapacity();
    j["capacity"] = d->GetMaxCapacity();
    j["ropes"] = d->catchablesInGame.size();
    j["level"] = d->GetLevel();
  }
  if (game::LevelManager* lm = game::LevelManager::instance) {
    int open = 0;
    // Each open gate adds one; a null entry in levels adds nothing.
    for (game::Level* gate : lm->levels) open += gate && gate->IsOpen();
    j["gatesOpen"] = open;
    nlohmann::json groups = nlohmann::json::object();
    for (int i = 0; i < game::LevelManager::kGroupCount; ++i) {
      auto g = lm->group(i);
      // Keyed by name, so a later group with the same name would replace the earlier count.
      groups[g.name] = g.inGame->size();
    }
    j["groups"] = groups;
    // Humans standing outside their patrol square (with a little room for a push from a wall).
    int outside = 0;
    for (int i = 0; i < game::LevelManager::kGroupCount; ++i)
      for (game::EnemyController* e : *lm->group(i).inGame) {
        if (e->catchable && e->catchable->IsCatched()) continue;  // on its way into the reaper
        engine::Vec3 p = e->transform().position();
        // Each axis is checked on its own, which makes the area a square and not a circle. With a
        // patrolRadius of 2 the limit is 2.05: a human 2.04 off in both x and z still counts as
        // inside, one 2.06 off in x alone does not.
        float slack = e->patrolRadius + 0.05f;
        if (std::fabs(p.x - e->patrolTarget.x) > slack || std::fabs(p.z - e->patrolTarget.z) > slack) ++outside;
      }
    j["humansOutsideSquare"] = outside;
    j["humansPlaced"] = lm->placedCount();
    j["humansRemoved"] = lm->removedCount();
    j["worstCaptureDistance"] = lm->worstCaptureDistance();
  }
  if (game::AdManager* ad = game::AdManager::instance) {
    const auto& st = ad->stats();
    j["ads"] = {{"interstitialsShown", st.interstitialsShown}, {"rewardedShown", st.rewardedShown},
                {"rewardedCredited", st.rewardedCredited},   {"creditedTotal", st.creditedTotal},
                {"retriesScheduled", st.retriesScheduled},   {"lastRetryDelay", st.lastRetryDelay},
                {"client", ad->hasClient()}};
  }
  if (auto* c = scene.FindComponent<game::CurrencyManager>()) j["currency"] = c->GetCurrency();
  if (auto* u = scene.FindComponent<game::UpgradeManager>())
    j["upgrades"] = {{"capacity", u->capacity()}, {"movement", u->movement()}, {"radius", u->radius()},
                     {"catchingSpeed", u->catchingSpeed()}, {"rope", u->rope()}};
  if (game::ViewController* vc = game::ViewController::instance) {
    game::View* cur = vc->current();
    j["screen"] = cur ? cur->gameObject()->name() : "";
    if (auto* hud = vc->GetView<game::InGameView>()) {
      // A label the view does not have becomes an empty string, so the hud keys stay present.
      auto text = [](engine::Label* l) { return l ? l->text : std::string(); };
      j["hud"] = {{"experience", text(hud->experienceLabel())}, {"level", text(hud->levelLabel())},
                  {"souls", text(hud->soulsLabel())}, {"capacity", text(hud->capacityLabel())},
                  {"noCapacity", hud->noCapacityNotice() && hud->noCapacityNotice()->activeInHierarchy()}};
    }
  }
  if (auto* e = scene.FindComponent<game::ExperienceManager>()) j["experience"] = e->GetExp();
  if (milestones) {
    // A negative time means the milestone was not reached and becomes null. Zero is a real time
    // and stays a number.
    auto t = [](double v) { return v < 0.0 ? nlohmann::json(nullptr) : nlohmann::json(v); };
    j["milestones"] = {{"firstCatch", t(milestones->firstCatch)},
                       {"firstDelivery", t(milestones->firstDelivery)},
                       {"levels", milestones->levels},
                       {"gates", milestones->gates}};
    // The first two figures are measured during this call, while atMinuteKB was stored in the
    // milestones earlier.
    j["memory"] = {{"residentKB", Milestones::ResidentKB()},
                   {"peakKB", Milestones::PeakResidentKB()},
                   {"atMinuteKB", milestones->rssAtMinuteKB}};
  }
  // WindowGame drops its bot at the first touch, so this key is gone from summaries taken after
  // that.
  if (bot) j["maxDeadTime"] = bot->maxDeadTime();
  if (view)
    j["view"] = {{"framesDrawn", view->framesDrawn},     {"drawCallsMedian", view->drawCallsMedian},
                 {"drawCallsMax", view->drawCallsMax},   {"frameMsMedian", view->frameMsMedian},
                 {"frameMsMax", view->frameMsMax},       {"gl", view->gl}};
  // Indent -1 keeps everything on one line, and false leaves non-ASCII text as UTF-8. With the
  // replace handler, invalid UTF-8 in a name or label comes out as a replacement character; the
  // default handler would throw and lose the whole summary.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace app
