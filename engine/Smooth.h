// Critically damped smoothing toward a target, carrying a rate between calls.
#pragma once

#include "engine/Math.h"

namespace engine {

// One step of a critically damped spring from `current` toward `target` over
// `deltaTime` seconds; `velocity` carries the rate between calls. It never
// overshoots the target. A non-positive delta leaves both unchanged.
Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime);

}  // namespace engine
