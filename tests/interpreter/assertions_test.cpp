// A failed engine assertion is fatal with the condition and its place; the
// checks exist in the sanitizer builds only.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/assertions.h"
#include "objectmemory/objectmemory.h"

namespace {

#ifdef PLOVEX_ASSERTIONS
TEST(Assertions, AFailureIsFatalWithTheConditionAndPlace) {
  volatile int slots = 3;
  std::string said;
  fatalErrorHandler = [](const char *message) { throw std::string(message); };
  try {
    PLOVEX_ASSERT(slots == 3);
    PLOVEX_ASSERT(slots == 4);
  } catch (const std::string &message) {
    said = message;
  }
  fatalErrorHandler = nullptr;
  EXPECT_EQ(said.find("assertion failed: slots == 4 at "), 0u) << said;
  EXPECT_NE(said.find("assertions_test.cpp:"), std::string::npos) << said;
}
#else
TEST(Assertions, AreLeftOutOfThisBuild) {
  int evaluated = 0;
  PLOVEX_ASSERT(++evaluated == 1);
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
