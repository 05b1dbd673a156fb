// Times at which a run reached its milestones (first catch, first delivery,
// each level, each gate), and the run's memory, for the summary line.
#pragma once

#include <vector>

#include "engine/Object.h"

namespace game {
class Death;
}

namespace app {

class Session;

class Milestones {
 public:
  // After every frame.
  void Observe(Session& session);

  double firstCatch = -1.0;
  double firstDelivery = -1.0;
  std::vector<double> levels;  // when each level was reached, in order
  std::vector<double> gates;   // when each gate opened, in order
  long rssAtMinuteKB = -1;     // resident memory after one minute of game time
  // Resident memory now and at its peak, in KB (-1 where the platform cannot tell).
  static long ResidentKB();
  static long PeakResidentKB();

 private:
  engine::WeakRef<game::Death> death_;
  int lastLevel_ = -1;
  int lastGates_ = -1;
};

}  // namespace app
