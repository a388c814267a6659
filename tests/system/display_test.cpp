// The display Form, the cursor and the screen.
#include "primitives/display.h"
#include "tests/primitives/fakelookup.h"
#include "tests/system/systemfixture.h"

namespace {

// Both ends of each test drop the kept surface show function, because primitive 127 looks it up
// once and reuses it. A pointer found in one test's fake lookup would otherwise still be called in
// the next. The deferral flag is a global as well, so it starts out false here.
class DisplayTest : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    forgetSurfaceShowFunction();
    displayUpdatesDeferred = false;
  }
  void TearDown() override { forgetSurfaceShowFunction(); }
};

struct SurfaceCall {
  int32_t handle, x, y, width, height;
};
std::vector<SurfaceCall> surfaceCalls;
// The pointer is stored as a NamedFunction and has to be called through its real signature, so
// these five int32_t parameters must stay in step with the type the caller casts back to.
int32_t recordSurfaceShow(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height) {
  surfaceCalls.push_back({handle, x, y, width, height});
  return 1;
}

TEST_F(DisplayTest, BeDisplayInstallsTheFormAsSpecialObject14) {
  oop display = form(bitmap(640 * 480 / 32), 640, 480, 1);
  ASSERT_TRUE(run(102, {display}));
  EXPECT_EQ(result, display);
  EXPECT_EQ(splObj(TheDisplay), display);
}

TEST_F(DisplayTest, ScreenSizeUnpacksTheHostsWordUnsigned) {
  // Both halves have their top bit set, so a signed unpack would show up: 0xFFF0 must come back as
  // 65520, not -16, and 0x8001 as 32769, not -32767.
  imageWindowSize = hostPack(0xFFF0, 0x8001);  // what this host reports as its screen
  ASSERT_TRUE(run(106, {nilOop}));
  ASSERT_EQ(classOf(result), splObj(ClassPoint));
  EXPECT_EQ(fetchPointer(result, 0), smallIntFor(0xFFF0));
  EXPECT_EQ(fetchPointer(result, 1), smallIntFor(0x8001));
}

TEST_F(DisplayTest, DisplayQueriesAnswerTheHostsVerdict) {
  ASSERT_TRUE(run(91, {nilOop, smallIntFor(32)}));
  EXPECT_EQ(result, hostHasDisplayDepth(32) ? trueOop : falseOop);
  // The primitive takes the depth first and the host function takes it third. The answer depends
  // on the machine, so the test only asks that the two agree.
  ASSERT_TRUE(run(92, {nilOop, smallIntFor(32), smallIntFor(800), smallIntFor(600), falseOop}));
  EXPECT_EQ(result, hostSetDisplayMode(800, 600, 32, 0) ? trueOop : falseOop);
  oop receiver = smallIntFor(5);
  ASSERT_TRUE(run(233, {receiver, trueOop}));
  EXPECT_EQ(result, receiver);
  ASSERT_TRUE(run(231, {receiver}));
  EXPECT_EQ(result, receiver);
}

TEST_F(DisplayTest, DeferDisplayUpdatesSetsTheFlag) {
  ASSERT_TRUE(run(126, {nilOop, trueOop}));
  EXPECT_TRUE(displayUpdatesDeferred);
  ASSERT_TRUE(run(126, {nilOop, falseOop}));
  EXPECT_FALSE(displayUpdatesDeferred);
  EXPECT_FALSE(run(126, {nilOop, nilOop}));
  EXPECT_FALSE(displayUpdatesDeferred);
}

TEST_F(DisplayTest, CursorWithAndWithoutMaskAnswersTheReceiver) {
  // An offset of -16 is the far edge of what is accepted; the refusal tests reject -17 and 1.
  oop c = cursor(-16, 0);
  ASSERT_TRUE(run(101, {c}));
  EXPECT_EQ(result, c);
  oop mask = form(bitmap(16), 16, 16, 1);
  storePointer(mask, 4, point(0, 0));
  ASSERT_TRUE(run(101, {c, mask}));
  EXPECT_EQ(result, c);
}

// The primitive takes left, right, top, bottom while the show function receives x, y, width,
// height. On the 100 by 50 form, -5..500 by -3..60 is cut to 0..100 by 0..50 and so shown as 0, 0,
// 100, 50. A rectangle with nothing left after clipping makes no call, yet the primitive still
// succeeds.
TEST_F(DisplayTest, ShowingASurfaceClipsTheRectangleToTheForm) {
  FakeLookup::Installed fake;
  FakeLookup::current().functions[{"ZededorIdazuv", "ioShowSurface"}] =
      reinterpret_cast<NamedFunction>(recordSurfaceShow);
  // The bits field holds a SmallInteger instead of a bitmap, and that number reaches the show
  // function as its surface handle.
  oop display = form(smallIntFor(7), 100, 50, 32);
  storePointer(specialObjects, TheDisplay, display);
  surfaceCalls.clear();
  struct Row {
    int32_t left, right, top, bottom;
    std::vector<int32_t> shown;  // x, y, width, height; empty: nothing shown
  };
  for (const Row &row : std::vector<Row>{
           {10, 20, 5, 15, {10, 5, 10, 10}},
           {-5, 500, -3, 60, {0, 0, 100, 50}},
           {200, 300, 0, 10, {}},  // wholly right of the display
           {0, 10, 60, 70, {}},    // wholly below it
       }) {
    SCOPED_TRACE(row.left);
    surfaceCalls.clear();
    oop receiver = smallIntFor(1);
    ASSERT_TRUE(run(127, {receiver, smallIntFor(row.left), smallIntFor(row.right), smallIntFor(row.top),
                          smallIntFor(row.bottom)}));
    EXPECT_EQ(result, receiver);
    if (row.shown.empty()) {
      EXPECT_TRUE(surfaceCalls.empty());
    } else {
      ASSERT_EQ(surfaceCalls.size(), 1u);
      EXPECT_EQ(surfaceCalls[0].handle, 7);
      EXPECT_EQ((std::vector<int32_t>{surfaceCalls[0].x, surfaceCalls[0].y, surfaceCalls[0].width,
                                      surfaceCalls[0].height}),
                row.shown);
    }
  }
  // Looked up once and kept.
  EXPECT_EQ(FakeLookup::current().requests.size(), 1u);
}

TEST_F(DisplayTest, ShowingFailsWithoutASurfaceFunctionOrWithATooSmallBitmap) {
  FakeLookup::Installed fake;
  oop args[] = {smallIntFor(0), smallIntFor(10), smallIntFor(0), smallIntFor(10)};
  storePointer(specialObjects, TheDisplay, form(smallIntFor(7), 100, 50, 32));
  // The fake lookup has no functions registered, so the form with a handle has nothing to show it.
  EXPECT_FALSE(run(127, {nilOop, args[0], args[1], args[2], args[3]}));
  // 33 pixels of depth 1 take two words a row.
  storePointer(specialObjects, TheDisplay, form(bitmap(2 * 10 - 1), 33, 10, 1));
  EXPECT_FALSE(run(127, {nilOop, args[0], args[1], args[2], args[3]}));
  storePointer(specialObjects, TheDisplay, form(bitmap(2 * 10), 33, 10, 1));
  EXPECT_TRUE(run(127, {nilOop, args[0], args[1], args[2], args[3]}));
  storePointer(specialObjects, TheDisplay, form(bitmap(2 * 10), 33, 10, 3));  // no such depth
  EXPECT_FALSE(run(127, {nilOop, args[0], args[1], args[2], args[3]}));
}

TEST_F(DisplayTest, PrintFormNeedsABitmapOfExactlyTheFormsSize) {
  oop h = floatObject(72.0), v = floatObject(72.0);
  // Two words a row for 10 rows make 20, so both 21 and 19 are refused.
  EXPECT_FALSE(run(232, {form(bitmap(2 * 10 + 1), 33, 10, 1), h, v, falseOop}));
  EXPECT_FALSE(run(232, {form(bitmap(2 * 10 - 1), 33, 10, 1), h, v, falseOop}));
  oop printable = form(bitmap(2 * 10), 33, 10, 1);
  std::vector<uint32_t> bits(20, 0);
  // Whether anything can be printed is up to the host, so success is compared with a direct call
  // for the same size, depth, scales and landscape flag. The answer is looked at only after a
  // success.
  bool printed = run(232, {printable, h, v, trueOop});
  EXPECT_EQ(printed, hostPrintDisplay(bits.data(), 33, 10, 1, 72.0, 72.0, 1) != 0);
  if (printed) {
    EXPECT_EQ(result, printable);
  }
}

}  // namespace
