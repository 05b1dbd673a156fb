// libFuzzer target: any bytes as the saved-progress store on disk. Opening
// it reads it, moves it aside and starts afresh, or refuses it with a reason;
// reading and writing every key of the game then works, and nothing crashes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/Prefs.h"
#include "engine/SqlitePrefs.h"
#include "game/economy/PrefsKeys.h"

namespace {

// One private folder for the whole run, emptied after every input.
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "soulrope-fuzz-prefs-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec))
      std::filesystem::remove_all(entry.path(), ec);
  }
};

const char* const kIntKeys[] = {game::keys::kCharLevel,   game::keys::kCapacityUpg,       game::keys::kMovementUpg,
                                game::keys::kRadiusUpg,   game::keys::kCatchingSpeedUpg, game::keys::kRopeUpg};
const char* const kFloatKeys[] = {game::keys::kCurrency, game::keys::kExperience, game::keys::kReqExp};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cleanup cleanup;
  const std::string path = (Folder() / "prefs.db").string();
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  engine::PrefsOpenResult opened = engine::OpenSqlitePrefs(path, [](const std::string&) {});
  // A file the store refuses to touch comes back with the reason and nothing to play on.
  if (!opened.prefs) {
    if (opened.problem.empty()) std::abort();
    return 0;
  }
  engine::Prefs& prefs = *opened.prefs;
  long long sum = 0;
  for (const char* key : kIntKeys) sum += prefs.HasKey(key) + prefs.GetInt(key, 1);
  for (const char* key : kFloatKeys) sum += static_cast<long long>(prefs.GetFloat(key, 0.0f) != 0.0f);
  // A store that opened takes writes of every kind and reads them back.
  prefs.SetInt(game::keys::kCharLevel, static_cast<int>(sum & 0xff));
  prefs.SetFloat(game::keys::kCurrency, 12.5f);
  if (prefs.GetInt(game::keys::kCharLevel, -1) != static_cast<int>(sum & 0xff)) std::abort();
  if (prefs.GetFloat(game::keys::kCurrency, -1.0f) != 12.5f) std::abort();
  return 0;
}
