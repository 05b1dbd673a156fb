// Turning toward a direction about the up axis, shared by the reaper and the humans.
#pragma once

#include "engine/Math.h"
#include "engine/Transform.h"

namespace game {

// Turns `t` about its own up axis toward `direction` by at most
// deltaTime * rotationSpeed degrees, never past it. An exact reversal turns
// the positive way; a zero direction does not turn.
void TurnTowards(engine::Transform& t, engine::Vec3 direction, float deltaTime, float rotationSpeed);

}  // namespace game
