// The real game, run headless through the town: the souls roped on the way are
// delivered at the soul house as currency, and the next run on the same store
// starts with that balance and an empty load.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;

class StoreDir {
 public:
  StoreDir() {
    std::string pattern = (fs::temp_directory_path() / "soulrope-catchrun-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~StoreDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the game with `args` and returns its summary line, parsed; null on failure.
nlohmann::json RunGame(const std::string& args) {
#ifdef SOULROPE_BINARY
  const std::string cmd = std::string("'") + SOULROPE_BINARY + "' --headless " + args + " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return nullptr;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (status != 0) {
    ADD_FAILURE() << cmd << " exited with " << status << ":\n" << out;
    return nullptr;
  }
  nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_discarded()) ADD_FAILURE() << "no summary from " << cmd << ":\n" << out;
  return j.is_discarded() ? nlohmann::json() : j;
#else
  ADD_FAILURE() << "built without SOULROPE_BINARY, the path of the game to run";
  return nullptr;
#endif
}

TEST(CatchRun, SoulsCaughtOnTheWayBecomeCurrencyAndTheBalanceCarriesOver) {
  StoreDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string store = "--prefs '" + dir.path() + "/progress.db' --seed 11 ";

  // East through the first humans, then south-west into the soul house, where it stops.
  nlohmann::json first = RunGame(store + "--seconds 10 --stick 1,0 --stick -0.874,-0.486@2.4 --stick 0,0@7.9");
  ASSERT_TRUE(first.is_object());
  const int catches = first["catches"].get<int>();
  EXPECT_GT(catches, 0);
  // What was caught and not still carried was delivered, soul for coin.
  EXPECT_GT(first["currency"].get<float>(), 0.0f);
  EXPECT_EQ(first["currency"].get<float>(), first["soulsCaught"].get<float>() - first["souls"].get<float>());

  nlohmann::json second = RunGame(store + "--seconds 0.1");
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["currency"].get<float>(), first["currency"].get<float>());
  EXPECT_EQ(second["experience"].get<float>(), first["experience"].get<float>());
  EXPECT_EQ(second["level"].get<int>(), first["level"].get<int>());
  EXPECT_EQ(second["catches"].get<int>(), 0);
  EXPECT_EQ(second["souls"].get<float>(), 0.0f);
  EXPECT_EQ(second["load"].get<float>(), 0.0f);
}

}  // namespace
