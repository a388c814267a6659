/*
 * Checks the arithmetic behind heap sizes and then the real heap. Rounding and reservation steps
 * run as plain functions, the steps against a fake address space; HeapMemory reserves a real heap
 * for each test and grows and shrinks it. The address passed to hostGrowHeap and hostShrinkHeap is
 * the end of committed memory, and the answer is the new end, or the same one if nothing changed.
 * There is one reservation per process and a new one replaces it, so the tests need not release
 * theirs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host/common/startup.h"
#include "host/posix/posixHost.h"
#include "tempdir.h"

namespace {

const uint32_t Page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
constexpr uint32_t MB = 1024 * 1024;

// A whole number of pages gets one page extra: 3 pages become 4, and so do 3 pages and a byte.
// Even 0 bytes commit a page, which the growth tests below count on.
TEST(HeapRounding, CommitAddsAPageBeforeRoundingDown) {
  struct Case {
    uint32_t bytes, expected;
  } cases[] = {
      {3 * Page, 4 * Page}, {3 * Page + 1, 4 * Page}, {4 * Page - 1, 4 * Page}, {0, Page}, {1, Page},
      {UINT32_MAX, 0},  // does not fit: no commit rather than a wrapped one
  };
  for (const Case &c : cases) EXPECT_EQ(commitSizeFor(c.bytes, Page), c.expected) << c.bytes;
}

// Never gives back more than was asked: 2 pages and 5 bytes release 2 pages.
TEST(HeapRounding, DecommitRoundsDown) {
  struct Case {
    uint32_t bytes, expected;
  } cases[] = {{0, 0}, {Page - 1, 0}, {Page, Page}, {2 * Page + 5, 2 * Page}};
  for (const Case &c : cases) EXPECT_EQ(decommitSizeFor(c.bytes, Page), c.expected) << c.bytes;
}

// An address space that accepts every reservation up to a limit, and
// remembers what was tried.
struct FakeAddressSpace {
  uint32_t limit;
  std::vector<uint32_t> tried;
};

// Records the size before answering, so refused sizes are in the list too.
bool fakeReserve(uint32_t bytes, void *context) {
  auto *space = static_cast<FakeAddressSpace *>(context);
  space->tried.push_back(bytes);
  return bytes <= space->limit;
}

// With room for 600 MB the steps go down from 1920 MB by 128 MB at a time; 640 MB is refused and
// 512 MB is the first to fit. An answer of 0 means that nothing could be reserved.
TEST(HeapReservationSteps, TakesTheFirstStepThatFits) {
  struct Case {
    uint32_t limit, initialCommit, expected;
  } cases[] = {
      {600 * MB, 4 * MB, 512 * MB},      // not 600 MB
      {UINT32_MAX, 4 * MB, 1920 * MB},   // the largest first
      {100 * MB, 64 * MB, 64 * MB},      // below the last step: the commit itself
      {200 * MB, 256 * MB, 0},           // not even the commit fits
      {UINT32_MAX, 2000 * MB, 2000 * MB},  // never less than the commit
      {0, 4 * MB, 0},
  };
  for (const Case &c : cases) {
    FakeAddressSpace space{c.limit, {}};
    EXPECT_EQ(reserveLargestFitting(c.initialCommit, fakeReserve, &space), c.expected) << c.limit / MB;
  }
}

// The bound replaces the largest step, but a commit above it wins: 32 MB is reserved despite a
// bound of 16 MB.
TEST(HeapReservationSteps, ABoundStartsTheStepsThere) {
  FakeAddressSpace space{UINT32_MAX, {}};
  EXPECT_EQ(reserveLargestFitting(4 * MB, fakeReserve, &space, 16 * MB), 16 * MB);
  EXPECT_EQ(reserveLargestFitting(32 * MB, fakeReserve, &space, 16 * MB), 32 * MB);  // never below the commit
}

// A limit of 0 refuses everything, so the list shows the whole search: 14 steps from 1920 down to
// 256 MB, then the commit.
TEST(HeapReservationSteps, TriesEvery128MBStepThenTheCommit) {
  FakeAddressSpace space{0, {}};
  reserveLargestFitting(200 * MB, fakeReserve, &space);
  std::vector<uint32_t> expected;
  for (uint32_t size = 1920 * MB; size >= 256 * MB; size -= 128 * MB) expected.push_back(size);
  expected.push_back(200 * MB);  // 128 MB is below the commit
  EXPECT_EQ(space.tried, expected);
}

class HeapMemory : public ::testing::Test {
 protected:
  uintptr_t base = 0;
  // Asking for 3 pages commits 4, the starting point of the page counts in these tests.
  void SetUp() override { base = hostReserveHeap(0, 3 * Page); }
  // Both settings outlive the test, and the log may still name a file in a directory that is gone.
  void TearDown() override {
    hostShowAllocationActivity = false;
    hostSetLogFile("");
  }
  uintptr_t end() const { return hostHeapReservation().committedEnd; }
  static uint32_t *word(uintptr_t address) { return reinterpret_cast<uint32_t *>(address); }
};

// The end of the whole reservation, not only of its committed part, must stay below 4 GiB. The
// first and last committed words are written to show that both ends are usable.
TEST_F(HeapMemory, ReservationLiesBelow4GiBAndIsUsable) {
  ASSERT_NE(base, 0u);
  HeapReservation r = hostHeapReservation();
  EXPECT_EQ(r.heapBase, base);
  EXPECT_GE(r.reservedBytes, r.initialCommit);
  EXPECT_LT(static_cast<uint64_t>(base) + r.reservedBytes, 0x100000000ull);
  EXPECT_EQ(r.committedTotal, 4 * Page);
  EXPECT_EQ(r.committedEnd, base + 4 * Page);
  *word(base) = 0x12345678;
  *word(r.committedEnd - 4) = 0xCAFEBABE;
  EXPECT_EQ(*word(base), 0x12345678u);
  EXPECT_EQ(*word(r.committedEnd - 4), 0xCAFEBABEu);
}

// From 4 committed pages, growing by 0 adds one and growing by a page adds two, which makes 7.
TEST_F(HeapMemory, GrowCommitsWholePagesAtTheEnd) {
  ASSERT_NE(base, 0u);
  uintptr_t limit = end();
  uintptr_t grown = hostGrowHeap(limit, 0);
  EXPECT_EQ(grown, limit + Page);
  *word(grown - 4) = 7;
  EXPECT_EQ(hostGrowHeap(grown, Page), grown + 2 * Page);
  EXPECT_EQ(hostHeapReservation().committedTotal, 7 * Page);
}

TEST_F(HeapMemory, GrowBeyondTheReservationLeavesTheLimit) {
  ASSERT_NE(base, 0u);
  uintptr_t limit = end();
  uint32_t room = hostHeapReservation().reservedBytes - hostHeapReservation().committedTotal;
  EXPECT_EQ(hostGrowHeap(limit, room), limit);  // one page too many
  EXPECT_EQ(end(), limit);
}

// The request rounds down to nothing, and the word in the last page shows that it was not
// released.
TEST_F(HeapMemory, ShrinkBelowAPageKeepsEveryPage) {
  ASSERT_NE(base, 0u);
  uintptr_t limit = end();
  *word(limit - 4) = 0xABCD;
  EXPECT_EQ(hostShrinkHeap(limit, Page - 1), limit);
  EXPECT_EQ(*word(limit - 4), 0xABCDu);
}

// Of 4 pages 2 are released; growing by one page commits 2 again and returns to the old end. The
// marker there must read as 0, so released pages do not keep their contents.
TEST_F(HeapMemory, ShrinkGivesPagesBackAndGrowthGetsThemFresh) {
  ASSERT_NE(base, 0u);
  uintptr_t limit = end();
  *word(limit - 4) = 0xABCD;
  uintptr_t shrunk = hostShrinkHeap(limit, 2 * Page + 3);
  EXPECT_EQ(shrunk, limit - 2 * Page);
  EXPECT_EQ(hostHeapReservation().committedTotal, 2 * Page);
  uintptr_t regrown = hostGrowHeap(shrunk, Page);  // two pages again
  ASSERT_EQ(regrown, limit);
  EXPECT_EQ(*word(limit - 4), 0u);
}

// The request is far larger than the heap, so it is cut to what is committed.
TEST_F(HeapMemory, ShrinkNeverGoesBelowTheBase) {
  ASSERT_NE(base, 0u);
  EXPECT_EQ(hostShrinkHeap(end(), 0xFFFFF000), base);
  EXPECT_EQ(hostHeapReservation().committedTotal, 0u);
}

// Many images load in one process: a new reservation must not be squeezed
// by the old one.
TEST_F(HeapMemory, ANewReservationReleasesThePreviousOne) {
  ASSERT_NE(base, 0u);
  uint32_t first = hostHeapReservation().reservedBytes;
  for (int i = 0; i < 4; i++) {
    ASSERT_NE(hostReserveHeap(0, 3 * Page), 0u);
    EXPECT_EQ(hostHeapReservation().reservedBytes, first);
  }
}

TEST_F(HeapMemory, AvailableMemoryIsBoundedByTheUncommittedRest) {
  ASSERT_NE(base, 0u);
  HeapReservation r = hostHeapReservation();
  uint32_t rest = r.reservedBytes - r.committedTotal;
  uint32_t available = hostAvailableMemory(0);
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, rest);
  EXPECT_LE(available, hostAvailableMemory(1));
}

// The log gives the bytes asked for, not the rounded size: 10 stays 10. The refused request is
// 0xFFFFFFF0, printed unsigned as 4294967280.
TEST_F(HeapMemory, AllocationActivityIsLoggedOnlyWhenShown) {
  ASSERT_NE(base, 0u);
  TempDirectory dir;
  std::string log = dir.file("log");
  hostSetLogFile(log.c_str());
  hostShrinkHeap(hostGrowHeap(end(), 10), 5);
  EXPECT_EQ(readText(log), "");
  hostShowAllocationActivity = true;
  uintptr_t limit = hostGrowHeap(end(), 10);
  hostShrinkHeap(limit, Page);
  hostGrowHeap(end(), 0xFFFFFFF0);
  EXPECT_EQ(readText(log), "Growing memory by 10...okay\nShrinking by " + std::to_string(Page) +
                               "...okay\nGrowing memory by 4294967280...failed\n");
}

// The -memory: bound: no reservation is larger, so growth stops there.
TEST_F(HeapMemory, TheLimitBoundsReservationGrowthAndWhatIsAvailable) {
  setHeapReservationLimit(8 * MB);
  uintptr_t bounded = hostReserveHeap(0, 3 * Page);
  // Cleared at once so that later tests are not bounded; the reservation just made keeps its 8 MB.
  setHeapReservationLimit(0);
  ASSERT_NE(bounded, 0u);
  HeapReservation r = hostHeapReservation();
  EXPECT_EQ(r.reservedBytes, 8 * MB);
  EXPECT_LE(hostAvailableMemory(1), 8 * MB - r.committedTotal);
  uintptr_t limit = end();
  // Refused because the first pages already take up part of the 8 MB, while 4 MB and the extra
  // page still fit.
  EXPECT_EQ(hostGrowHeap(limit, 8 * MB), limit);
  EXPECT_EQ(hostGrowHeap(limit, 4 * MB), limit + 4 * MB + Page);
}

// A limit of 0 means no limit. With one, only the headroom gives way: a file of 1 MB under 2 MB
// gets 2 MB, but a file of 3 MB gets 0.
TEST(InitialHeap, FileAndHeadroomBoundedByTheLimit) {
  struct Case {
    uint64_t fileBytes, limitBytes;
    uint32_t expected;
  } cases[] = {
      {1 * MB, 0, 1 * MB + HeapHeadroom},
      {1 * MB, 64 * MB, 1 * MB + HeapHeadroom},
      {1 * MB, 2 * MB, 2 * MB},      // the headroom is cut to the limit
      {3 * MB, 2 * MB, 0},           // the file alone is beyond it
      {UINT32_MAX, 0, 0},            // beyond 32 bits
  };
  for (const Case &c : cases) EXPECT_EQ(initialHeapBytes(c.fileBytes, c.limitBytes), c.expected) << c.fileBytes;
}

// The size cannot be rounded up within 32 bits. The heap from SetUp is gone as well, so the base
// reads 0 and growing answers the address it was given.
TEST_F(HeapMemory, AnImpossibleReservationIsReportedAndAnswersZero) {
  TempDirectory dir;
  std::string log = dir.file("log");
  hostSetLogFile(log.c_str());
  EXPECT_EQ(hostReserveHeap(0, 0xFFFFFFFF), 0u);
  EXPECT_EQ(hostHeapReservation().heapBase, 0u);
  EXPECT_NE(readText(log).find("Plovex Error: Unable to allocate memory ("), std::string::npos);
  EXPECT_EQ(hostGrowHeap(0x1000, 10), 0x1000u);  // nothing reserved: nothing grows
}

}  // namespace
