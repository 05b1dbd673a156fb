// Short vibrations on a phone: a tap at a catch, a longer one at a delivery,
// a double one at a level-up. Only a browser on a device that can vibrate
// does; elsewhere nothing happens, and the pulses are only counted.
#pragma once

#include "view/Audio.h"

namespace view {

class Haptics {
 public:
  // Whether this platform can vibrate at all (a browser that has the call).
  static bool Available();
  // The pattern for a cue: milliseconds on, off, on...; null for a cue that has none.
  static const int* Pattern(Sound cue, int* count);

  void SetEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Vibrates for `cue` when enabled and it has a pattern.
  void Pulse(Sound cue);
  int pulses() const { return pulses_; }

 private:
  bool enabled_ = true;
  int pulses_ = 0;
};

}  // namespace view
