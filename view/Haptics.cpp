/*
 * Turns sound cues into vibration patterns: Pulse looks up the cue's pattern, drops the cue when
 * vibration is switched off or there is no pattern, counts it, and in a browser hands it through
 * sr_vibrate to navigator.vibrate.
 */
#include "view/Haptics.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

namespace {
EM_JS(int, sr_can_vibrate, (), { return (typeof navigator !== "undefined" && navigator.vibrate) ? 1 : 0; });
EM_JS(void, sr_vibrate, (const int* pattern, int count), {
  try {
    var p = [];
    // The pattern arrives as a byte address; shifting it by 2 gives the index of a 4-byte int in
    // HEAP32.
    for (var i = 0; i < count; i++) p.push(HEAP32[(pattern >> 2) + i]);
    navigator.vibrate(p);
  } catch (e) {}
});
}  // namespace
#endif

namespace view {

bool Haptics::Available() {
#ifdef __EMSCRIPTEN__
  return sr_can_vibrate() != 0;
#else
  return false;
#endif
}

const int* Haptics::Pattern(Sound cue, int* count) {
  static const int kCatch[] = {15};
  static const int kDelivery[] = {45};
  static const int kLevelUp[] = {60, 50, 90};
  switch (cue) {
    case Sound::Catch: *count = 1; return kCatch;
    case Sound::Delivery: *count = 1; return kDelivery;
    case Sound::LevelUp: *count = 3; return kLevelUp;
    default: break;
  }
  *count = 0;
  return nullptr;
}

void Haptics::Pulse(Sound cue) {
  int n = 0;
  const int* p = Pattern(cue, &n);
  if (!enabled_ || !p) return;
  ++pulses_;
#ifdef __EMSCRIPTEN__
  if (Available()) sr_vibrate(p, n);
#endif
}

}  // namespace view
