#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <thread>

#include "host/posix/posixHost.h"

namespace {

constexpr int64_t SecondsFrom1901To1970 = 2177452800;  // 69 years, 17 of them leap years

TEST(Clocks, MillisecondsKeep30Bits) {
  EXPECT_LE(hostMillisecondClock(), 0x3FFFFFFFu);
  EXPECT_LE(hostPreciseMillisecondClock(), 0x3FFFFFFFu);
}

// The system's own calendar for UTC is the oracle; the two agree from 1970
// until the 32-bit count wraps.
TEST(Clocks, SecondsSince1901AgreeWithTheCalendar) {
  struct Case {
    int year, month, day, hour, minute, second;
  } cases[] = {
      {1970, 1, 1, 0, 0, 0},     {1999, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 0, 0}, {2000, 3, 1, 0, 0, 0},
      {2004, 2, 28, 1, 2, 3},    {2004, 3, 1, 0, 0, 0},      {2023, 7, 15, 8, 30, 0}, {2024, 12, 31, 23, 59, 59},
      {2036, 2, 7, 6, 28, 15},
  };
  for (const Case &c : cases) {
    struct tm date {};
    date.tm_year = c.year - 1900;
    date.tm_mon = c.month - 1;
    date.tm_mday = c.day;
    date.tm_hour = c.hour;
    date.tm_min = c.minute;
    date.tm_sec = c.second;
    int64_t expected = static_cast<int64_t>(timegm(&date)) + SecondsFrom1901To1970;
    EXPECT_EQ(secondsSince1901(c.year, c.month, c.day, c.hour, c.minute, c.second), static_cast<uint32_t>(expected))
        << c.year << "-" << c.month << "-" << c.day;
  }
  EXPECT_EQ(secondsSince1901(1901, 1, 1, 0, 0, 0), 0u);
  EXPECT_EQ(secondsSince1901(1904, 3, 1, 0, 0, 0), (3 * 365 + 59 + 1) * 86400u);
}

TEST(Clocks, LocalSecondsAreTheLocalWallClock) {
  time_t now = std::time(nullptr);
  struct tm local {};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  int64_t expected = static_cast<int64_t>(now) + local.tm_gmtoff + SecondsFrom1901To1970;
  int64_t actual = hostLocalSeconds();
  EXPECT_NEAR(static_cast<double>(actual), static_cast<double>(expected), 5.0);
}

TEST(Relinquish, AnswersTheTimeAskedFor) {
  EXPECT_EQ(hostRelinquish(0), 0);
  EXPECT_EQ(hostRelinquish(-5), -5);
  EXPECT_EQ(hostRelinquish(1000), 1000);
}

// A signal from another thread ends the wait; without the wake-up this
// test would sleep for over half an hour and hit the test timeout.
TEST(Relinquish, ASignalFromAnotherThreadWakesTheWait) {
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done) {
      hostSignalSemaphoreFromThread(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(hostRelinquish(INT32_MAX), INT32_MAX);
  done = true;
  signaller.join();
}

}  // namespace
