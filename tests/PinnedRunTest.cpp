// Seeded autoplay runs, held to the summaries they gave when they were pinned
// (tests/pinned, everything but memory use). The rules hang on the exact order
// of events, so work on speed or structure must leave these untouched; a
// change meant to alter how a game goes rewrites them with tools/pin_runs.sh.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/GameRun.h"

namespace pinned_run_test {

using nlohmann::json;

std::string PinnedPath(int seed) {
  return std::string(SOULROPE_ASSET_DIR) + "/../tests/pinned/autoplay-120s-seed" + std::to_string(seed) + ".json";
}

// Every path at which the two differ, with both values.
void Differences(const json& want, const json& got, const std::string& at, std::vector<std::string>& out) {
  if (want.is_object() && got.is_object()) {
    for (auto it = want.begin(); it != want.end(); ++it)
      Differences(it.value(), got.contains(it.key()) ? got[it.key()] : json(), at + "/" + it.key(), out);
    for (auto it = got.begin(); it != got.end(); ++it)
      if (!want.contains(it.key())) out.push_back(at + "/" + it.key() + ": not pinned, now " + it.value().dump());
    return;
  }
  if (want.is_array() && got.is_array() && want.size() == got.size()) {
    for (size_t i = 0; i < want.size(); ++i) Differences(want[i], got[i], at + "/" + std::to_string(i), out);
    return;
  }
  if (want != got) out.push_back(at + ": pinned " + want.dump() + ", now " + got.dump());
}

TEST(PinnedRun, SeededAutoplayRunsGoExactlyAsPinned) {
  SKIP_WITHOUT_BINARY();
  for (int seed : {1, 2}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::ifstream in(PinnedPath(seed));
    ASSERT_TRUE(in) << "cannot read " << PinnedPath(seed) << " (tools/pin_runs.sh writes it)";
    std::stringstream text;
    text << in.rdbuf();
    const json want = json::parse(text.str(), nullptr, false);
    ASSERT_TRUE(want.is_object()) << PinnedPath(seed) << " is not a JSON object";
    json got = test::Summary(
        {"--autoplay", "--seconds", "120", "--seed", std::to_string(seed), "--memory-prefs"});
    ASSERT_TRUE(got.is_object());
    got.erase("memory");
    std::vector<std::string> diff;
    Differences(want, got, "", diff);
    std::string lines;
    for (const std::string& d : diff) lines += "\n  " + d;
    EXPECT_TRUE(diff.empty()) << "the run no longer goes as pinned:" << lines
                              << "\nIf the rules were changed on purpose, run tools/pin_runs.sh and commit the files.";
  }
}

}  // namespace pinned_run_test
