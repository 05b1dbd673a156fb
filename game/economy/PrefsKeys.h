// The keys of saved progress, their kinds and their defaults. Each owner reads
// its keys once at creation (writing the default when a key is missing) and
// writes them back itself whenever the value changes.
#pragma once

namespace game::keys {

// Floats.
inline constexpr const char* kCurrency = "Currency";      // CurrencyManager, default 0
inline constexpr const char* kExperience = "Experience";  // ExperienceManager, default 0
inline constexpr const char* kReqExp = "ReqExp";          // ExperienceManager, default 500, written once
// Integers.
inline constexpr const char* kCharLevel = "CharLevel";                // Death, default 0
inline constexpr const char* kCapacityUpg = "CapacityUpg";            // UpgradeManager, default 1
inline constexpr const char* kMovementUpg = "MovementUpg";            // default 1
inline constexpr const char* kRadiusUpg = "RadiusUpg";                // default 1
inline constexpr const char* kCatchingSpeedUpg = "CatchingSpeedUpg";  // default 1
inline constexpr const char* kRopeUpg = "RopeUpg";                    // default 1

inline constexpr float kDefaultReqExp = 500.0f;
inline constexpr int kDefaultTrackLevel = 1;

}  // namespace game::keys

namespace engine {
class Prefs;
}

namespace game {

// Reads a key, or writes and returns the default when it is missing.
float LoadOrInitFloat(engine::Prefs& prefs, const char* key, float defaultValue);
int LoadOrInitInt(engine::Prefs& prefs, const char* key, int defaultValue);

}  // namespace game
