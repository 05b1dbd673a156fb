// Every table row prints as its case: test names stay the same from build to
// build, and a failure says which row it was.
#include <gtest/gtest.h>

#include <string>

#include "engine/Log.h"

namespace test_names_test {

TEST(TestNames, EveryTableRowPrintsAsItsCaseNotAsRawBytes) {
  const ::testing::UnitTest& all = *::testing::UnitTest::GetInstance();
  int rows = 0;
  for (int s = 0; s < all.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *all.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(t);
      if (!info.value_param()) continue;
      ++rows;
      const std::string printed = info.value_param();
      SCOPED_TRACE(std::string(suite.name()) + "." + info.name());
      EXPECT_EQ(printed.find("-byte object"), std::string::npos) << printed;
      EXPECT_FALSE(printed.empty());
      EXPECT_FALSE(engine::HasControls(printed)) << printed;
    }
  }
  EXPECT_GT(rows, 0) << "no table rows were seen: the check looked at nothing";
}

}  // namespace test_names_test
