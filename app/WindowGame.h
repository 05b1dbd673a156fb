// The game in a window: drawn every frame, steered by touch or mouse through
// the floating joystick (or the keys), with sound; or a screenshot run that
// steps as fast as it can and writes pictures at the given game times.
#pragma once

#include "app/Options.h"

namespace app {

class Session;

// Runs until the window is closed (or the last screenshot is written); the exit status.
int RunWindowed(Session& session, Options& options);

}  // namespace app
