// Cost of saving progress on the native store: one value, a purchase (the
// balance and five levels) as one batch or as six separate writes, and a save
// while another program holds the store's write lock, which must fail at once
// rather than hold up the frame.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/Prefs.h"
#include "engine/SqlitePrefs.h"

namespace {

namespace fs = std::filesystem;

// A private folder for one benchmark's store, removed afterwards.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "soulrope-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string Store() const { return (fs::path(path_) / "prefs.db").string(); }
  bool ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

void SavePurchase(engine::Prefs& p, int i) {
  p.SetFloat("Currency", static_cast<float>(i));
  p.SetInt("CapacityUpg", i);
  p.SetInt("MovementUpg", 1);
  p.SetInt("RadiusUpg", 1);
  p.SetInt("CatchingSpeedUpg", 1);
  p.SetInt("RopeUpg", 1);
}

void BM_SaveOneValue(benchmark::State& state) {
  Folder folder;
  if (!folder.ok()) return state.SkipWithError("no temporary folder");
  engine::PrefsOpenResult r = engine::OpenSqlitePrefs(folder.Store());
  int i = 0;
  for (auto _ : state) r.prefs->SetFloat("Currency", static_cast<float>(++i));
}
BENCHMARK(BM_SaveOneValue);

void BM_SavePurchase(benchmark::State& state) {
  const bool batched = state.range(0) != 0;
  Folder folder;
  if (!folder.ok()) return state.SkipWithError("no temporary folder");
  engine::PrefsOpenResult r = engine::OpenSqlitePrefs(folder.Store());
  int i = 0;
  for (auto _ : state) {
    if (batched) r.prefs->Begin();
    SavePurchase(*r.prefs, ++i);
    if (batched) r.prefs->Commit();
  }
  state.SetLabel(batched ? "one batch" : "six writes");
}
BENCHMARK(BM_SavePurchase)->Arg(1)->Arg(0);

void BM_SaveWhileLockedElsewhere(benchmark::State& state) {
  Folder folder;
  if (!folder.ok()) return state.SkipWithError("no temporary folder");
  engine::PrefsOpenResult r = engine::OpenSqlitePrefs(folder.Store(), [](const std::string&) {});
  r.prefs->SetFloat("Currency", 1);
  sqlite3* holder = nullptr;
  sqlite3_open(folder.Store().c_str(), &holder);
  if (sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO prefs VALUES ('x', 'int', 1);", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    sqlite3_close(holder);
    return state.SkipWithError("could not hold the write lock");
  }
  int i = 0;
  for (auto _ : state) r.prefs->SetFloat("Currency", static_cast<float>(++i));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}
BENCHMARK(BM_SaveWhileLockedElsewhere)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace
