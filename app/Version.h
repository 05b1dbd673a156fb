// Which game this is, as far as a replay is concerned.
#pragma once

namespace app {

// The released version of the game. A replay recorded by another version is
// refused (its rules may differ); commits between releases keep it, so a rule
// changed on the way shows in a replay as a named difference, not a refusal.
// Bump it on release and re-record tests/replays (tools/rerecord-replays.sh).
inline constexpr const char* kGameVersion = "0.1.0";
// What a recorded input means: bump it when the game starts consuming input in
// another way (a new kind of input, another order of applying them).
inline constexpr int kReplayInputs = 1;

}  // namespace app
