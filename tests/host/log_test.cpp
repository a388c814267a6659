/*
 * Checks the host log by pointing it at a file in a fresh directory and reading that file back.
 * The log file is a setting of the whole process, so TearDown clears it before the directory is
 * removed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/posix/posixHost.h"
#include "tempdir.h"

namespace {

class LogFile : public ::testing::Test {
 protected:
  TempDirectory dir;
  std::string log = dir.file("vm.log");
  void SetUp() override { hostSetLogFile(log.c_str()); }
  void TearDown() override { hostSetLogFile(""); }
};

TEST_F(LogFile, EachMessageIsAppendedAndTheFileClosedAgain) {
  writeBytes(log, {'o', 'l', 'd', '\n'});
  EXPECT_EQ(hostLog("one %d\n", 1), 1);
  EXPECT_EQ(hostLog("%s", "two\n"), 1);
  EXPECT_EQ(readText(log), "old\none 1\ntwo\n");
  std::remove(log.c_str());  // an open file would keep the old one alive
  hostLog("three\n");
  EXPECT_EQ(readText(log), "three\n");
}

// Longer text is cut without an error and without a mark at the end.
TEST_F(LogFile, AMessageIsCutAt1024Characters) {
  std::string longText(2000, 'x');
  hostLog("%s", longText.c_str());
  EXPECT_EQ(readText(log), std::string(1024, 'x'));
}

TEST_F(LogFile, CharactersErrorsAndMessageBoxes) {
  hostLogChar('A');
  // Set right before the call, since hostLogError takes the error number and its text from errno.
  errno = ENOENT;
  hostLogError("opening");
  EXPECT_EQ(hostMessageBox(0, "Plovex", "%d items", 3), 1);
  EXPECT_EQ(readText(log), std::string("A") + "opening (2) -- " + std::strerror(ENOENT) + "\n" + "Plovex: 3 items\n");
}

// A message counts as logged even when the file cannot be opened, and a later valid path works
// again.
TEST_F(LogFile, AnUnopenableLogFileIsSkipped) {
  std::string unreachable = dir.file("no/such/dir/vm.log");
  hostSetLogFile(unreachable.c_str());
  EXPECT_EQ(hostLog("still logged\n"), 1);
  hostSetLogFile(log.c_str());
  hostLog("back\n");
  EXPECT_EQ(readText(log), "back\n");
}

TEST_F(LogFile, NoLogFileWritesNothingThere) {
  hostSetLogFile("");
  hostLog("only to standard output\n");
  EXPECT_FALSE(std::ifstream(log).good());
}

}  // namespace
