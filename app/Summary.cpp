#include "app/Summary.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "engine/Animator.h"
#include "engine/GameObject.h"
#include "game/camera/CameraManager.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/player/Death.h"
#include "game/player/Controller.h"

namespace app {

namespace {
nlohmann::json Vec(engine::Vec3 v) { return nlohmann::json::array({v.x, v.y, v.z}); }

// Degrees in [0, 360), clockwise from +z seen from above (+x is 90).
float Heading(const engine::Transform& t) {
  engine::Vec3 f = t.forward();
  float h = std::atan2(f.x, f.z) * engine::kRad2Deg;
  return h < 0.0f ? h + 360.0f : h;
}
}  // namespace

std::string Summary(Session& session) {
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
    if (auto* cam = scene.FindComponent<game::CameraManager>()) {
      engine::Vec3 p = cam->transform().position();
      j["camera"] = {{"position", Vec(p)}, {"displacement", Vec(p - t.position())}};
      if (cam->mainCam) j["camera"]["orthographicSize"] = cam->mainCam->orthographicSize;
    }
  }
  if (auto* d = scene.FindComponent<game::Death>()) {
    j["catches"] = d->catchCount();
    j["souls"] = d->GetSoul();
    j["load"] = d->GetCapacity();
    j["capacity"] = d->GetMaxCapacity();
    j["ropes"] = d->catchablesInGame.size();
    j["level"] = d->GetLevel();
  }
  if (auto* c = scene.FindComponent<game::CurrencyManager>()) j["currency"] = c->GetCurrency();
  if (auto* e = scene.FindComponent<game::ExperienceManager>()) j["experience"] = e->GetExp();
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace app
