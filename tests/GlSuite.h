// A fixture base for suites that open the GL driver.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace test {

class GlSuite : public ::testing::Test {
 protected:
  // The GL driver keeps allocations of its own until the process ends, in
  // modules it has already unloaded; leak checks stay with the other tests.
  static void SetUpTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  static void TearDownTestSuite() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};

}  // namespace test
