/*
 * Polls the game after a frame and stamps the frame time on whatever counter has moved since the
 * last look. Levels and open gates are measured against a baseline taken when they are first seen,
 * so what a run starts with is not logged as reached. Memory figures are read anew from the
 * process's status text at each request.
 */
#include "app/Milestones.h"

#include <cstdio>
#include <cstring>

#include "app/Session.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Death.h"

namespace app {

namespace {
// The name is matched as a line's prefix, colon included; sscanf skips the blanks before the
// number, and -1 stays if no line matches.
long StatusField(const char* name) {
#ifdef __EMSCRIPTEN__
  (void)name;
  return -1;  // a page cannot see its own memory use
#else
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, n) == 0) {
      std::sscanf(line + n, "%ld", &kb);
      break;
    }
  std::fclose(f);
  return kb;
#endif
}
}  // namespace

long Milestones::ResidentKB() { return StatusField("VmRSS:"); }
long Milestones::PeakResidentKB() { return StatusField("VmHWM:"); }

void Milestones::Observe(Session& session) {
  engine::Scene& scene = session.scene();
  const double t = scene.time().frameTime();
  if (!death_) death_ = scene.FindComponent<game::Death>();
  game::Death* death = death_.get();
  if (death) {
    if (firstCatch < 0.0 && death->catchCount() > 0) firstCatch = t;
    if (firstDelivery < 0.0 && death->deliveryCount() > 0 && death->soulsDelivered() > 0.0f) firstDelivery = t;
    if (lastLevel_ < 0) lastLevel_ = death->GetLevel();
    // Past the last gate every catch is a level; only the gates' levels are milestones.
    const size_t gateCount = game::LevelManager::instance ? game::LevelManager::instance->levels.size() : 0;
    // A jump from level 2 to 5 between two looks adds the same time three times, as long as the
    // list is shorter than the gate count.
    while (lastLevel_ < death->GetLevel()) {
      if (levels.size() < gateCount) levels.push_back(t);
      ++lastLevel_;
    }
  }
  if (game::LevelManager* lm = game::LevelManager::instance) {
    int open = 0;
    for (game::Level* g : lm->levels) open += g && g->IsOpen();
    if (lastGates_ < 0) lastGates_ = open;
    while (lastGates_ < open) {
      gates.push_back(t);
      ++lastGates_;
    }
  }
  if (rssAtMinuteKB < 0 && t >= 60.0) rssAtMinuteKB = ResidentKB();
}

}  // namespace app
