// Mouse, keyboard, events and the input semaphores, on a host without input.
#include "interpreter/scheduler.h"
#include "tests/system/systemfixture.h"

namespace {

using InputTest = SystemFixture;

TEST_F(InputTest, PollingPrimitivesAnswerWhatTheHostReports) {
  ASSERT_TRUE(run(90, {nilOop}));
  ASSERT_EQ(classOf(result), splObj(ClassPoint));
  int32_t packed = static_cast<int32_t>(hostMousePosition());
  // The host packs x in the high half and y in the low half, both signed. The shift keeps the sign
  // of x, and the int16_t cast restores that of y: 0x0005FFFE gives 5 and -2, where the mask alone
  // would give 65534.
  EXPECT_EQ(fetchPointer(result, 0), smallIntFor(packed >> 16));
  EXPECT_EQ(fetchPointer(result, 1), smallIntFor(static_cast<int16_t>(packed & 0xFFFF)));
  ASSERT_TRUE(run(107, {nilOop}));
  EXPECT_EQ(result, smallIntFor(hostMouseButtons()));
  ASSERT_TRUE(run(95, {nilOop}));
  EXPECT_EQ(result, smallIntFor(0));
}

TEST_F(InputTest, AnEmptyKeyBufferAnswersNil) {
  // A waiting keystroke would make the nil answers below wrong, so the test stops here unless the
  // buffer is empty.
  ASSERT_EQ(hostPeekKeystroke(), -1);
  ASSERT_TRUE(run(108, {smallIntFor(1)}));
  EXPECT_EQ(result, nilOop);
  ASSERT_TRUE(run(109, {smallIntFor(1)}));
  EXPECT_EQ(result, nilOop);
}

TEST_F(InputTest, NextEventWithNoEventFillsTypeZeroAndAnswersTheReceiver) {
  // The record starts full of nines, so each zero found afterwards must have been written by the
  // primitive.
  oop record = arrayOf(std::vector<oop>(8, smallIntFor(9)));
  oop receiver = smallIntFor(3);
  ASSERT_TRUE(run(94, {receiver, record}));
  EXPECT_EQ(result, receiver);
  for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(fetchPointer(record, i), smallIntFor(0)) << i;
}

TEST_F(InputTest, NextEventRefusesAnythingButAnArrayOfEight) {
  EXPECT_FALSE(run(94, {nilOop, arrayOf(std::vector<oop>(7, nilOop))}));
  EXPECT_FALSE(run(94, {nilOop, arrayOf(std::vector<oop>(9, nilOop))}));
  // Eight bytes have the right count but the wrong kind of object.
  EXPECT_FALSE(run(94, {nilOop, byteString("12345678")}));
  EXPECT_FALSE(run(94, {nilOop, smallIntFor(8)}));
}

TEST_F(InputTest, SemaphoreArgumentsInstallASemaphoreOrNil) {
  struct Row {
    int32_t primitive;
    uint32_t specialIndex;
  };
  for (const Row &row : std::vector<Row>{{93, TheInputSemaphore}, {134, TheInterruptSemaphore},
                                         {124, TheLowSpaceSemaphore}}) {
    SCOPED_TRACE(row.primitive);
    oop s = semaphore();
    oop receiver = smallIntFor(2);
    ASSERT_TRUE(run(row.primitive, {receiver, s}));
    EXPECT_EQ(result, receiver);
    EXPECT_EQ(splObj(row.specialIndex), s);
    // The slot still holds the semaphore from the first run, so finding nil shows that an object
    // of another class clears it. The primitive succeeds all the same.
    ASSERT_TRUE(run(row.primitive, {receiver, arrayOf({nilOop, nilOop, smallIntFor(0)})}));
    EXPECT_EQ(splObj(row.specialIndex), nilOop);
  }
}

TEST_F(InputTest, InputSemaphoreIndexGoesToTheHostAndLeavesSpecialObject22) {
  oop s = semaphore();
  storePointer(specialObjects, TheInputSemaphore, s);
  ASSERT_TRUE(run(93, {nilOop, smallIntFor(4)}));
  EXPECT_EQ(result, nilOop);
  EXPECT_EQ(splObj(TheInputSemaphore), s);
  // The index is kept by the host, outside the heap the fixture builds, so it is put back to 0 by
  // hand.
  hostSetInputSemaphore(0);
}

TEST_F(InputTest, InterruptKeyTakesASmallInteger) {
  ASSERT_TRUE(run(133, {nilOop, smallIntFor(0x41)}));
  EXPECT_EQ(userInterruptKey, 0x41u);
  // A refused argument must leave the key set by the call before it.
  EXPECT_FALSE(run(133, {nilOop, nilOop}));
  EXPECT_EQ(userInterruptKey, 0x41u);
}

}  // namespace
