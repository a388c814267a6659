// A failed engine assertion stops with the condition and its place; the
// checks exist in the sanitizer builds only.
#include <gtest/gtest.h>

#include "interpreter/assertions.h"

namespace {

#ifdef PLOVEX_ASSERTIONS
TEST(AssertionDeathTest, AFailureNamesTheConditionAndPlace) {
  volatile int slots = 3;
  EXPECT_DEATH(PLOVEX_ASSERT(slots == 4), "assertion failed: slots == 4 at .*assertions_test.cpp:[0-9]+");
  PLOVEX_ASSERT(slots == 3);
}
#else
TEST(Assertions, AreLeftOutOfThisBuild) {
  int evaluated = 0;
  PLOVEX_ASSERT(++evaluated == 1);
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
