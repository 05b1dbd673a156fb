// The real game, run headless through the town: the souls roped on the way are
// delivered at the soul house as currency, and the next run on the same store
// starts with that balance and an empty load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/GameRun.h"

namespace catch_run_test {

using nlohmann::json;
using test::Summary;

TEST(CatchRun, SoulsCaughtOnTheWayBecomeCurrencyAndTheBalanceCarriesOver) {
  test::TempDir dir;
  const std::string store = dir / "progress.db";

  // East through the first humans, then south-west into the soul house, where it stops.
  json first = Summary({"--prefs", store, "--seed", "11", "--seconds", "10", "--stick", "1,0", "--stick",
                        "-0.874,-0.486@2.4", "--stick", "0,0@7.9"});
  ASSERT_TRUE(first.is_object());
  const int catches = first["catches"].get<int>();
  EXPECT_GT(catches, 0);
  // What was caught and not still carried was delivered, soul for coin.
  EXPECT_GT(first["currency"].get<float>(), 0.0f);
  EXPECT_EQ(first["currency"].get<float>(), first["soulsCaught"].get<float>() - first["souls"].get<float>());

  json second = Summary({"--prefs", store, "--seed", "11", "--seconds", "0.1"});
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["currency"].get<float>(), first["currency"].get<float>());
  EXPECT_EQ(second["experience"].get<float>(), first["experience"].get<float>());
  EXPECT_EQ(second["level"].get<int>(), first["level"].get<int>());
  EXPECT_EQ(second["catches"].get<int>(), 0);
  EXPECT_EQ(second["souls"].get<float>(), 0.0f);
  EXPECT_EQ(second["load"].get<float>(), 0.0f);
}

}  // namespace catch_run_test
