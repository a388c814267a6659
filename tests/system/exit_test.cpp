// Quitting and the exit to the debugger end the process with their status.
#include "host/posix/posixHost.h"
#include "tests/system/systemfixture.h"

namespace {

using ExitDeathTest = SystemFixture;

TEST_F(ExitDeathTest, QuitEndsNormally) { EXPECT_EXIT(run(113, {nilOop}), testing::ExitedWithCode(0), ""); }

TEST_F(ExitDeathTest, ExitToDebuggerLogsAndEndsWithStatusMinusOne) {
  std::string log = tempPath("debugger.log");
  std::remove(log.c_str());
  EXPECT_EXIT(
      {
        hostSetLogFile(log.c_str());
        run(114, {nilOop});
      },
      testing::ExitedWithCode(255), "");
  std::string text = readTextFile(log);
  EXPECT_EQ(text.rfind("\nExit to debugger at user request\n\n", 0), 0u) << text;
  std::remove(log.c_str());
}

}  // namespace
