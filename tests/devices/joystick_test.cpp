// The joystick module through the real proxy, with the joysticks a test
// source reports in place of the system's, and the host's own answers.
#include "plugins/JoystickTabletPlugin/joystick.h"
#include "tests/largeint/modulefixture.h"

namespace {

struct Stick {
  JoystickRange range;
  JoystickPosition position;
  bool readable;
};
std::vector<Stick> sticks;

const JoystickSource TestSticks = {
    [] { return static_cast<int32_t>(sticks.size()); },
    [](int32_t i, JoystickRange *r) { return *r = sticks[size_t(i)].range, true; },
    [](int32_t i, JoystickPosition *p) { return *p = sticks[size_t(i)].position, sticks[size_t(i)].readable; },
};

class JoystickTest : public ModuleFixture {
 protected:
  JoystickTest() : ModuleFixture("JoystickTabletPlugin") {}
  void TearDown() override {
    ModuleFixture::TearDown();
    joystickSource = &HostJoysticks;
  }
  // The reading answered, -1 when the primitive failed.
  int64_t read(int32_t index) {
    if (!runNamed("primitiveReadJoystick", {nilOop, smallIntFor(index)})) return -1;
    return isSmallInt(result) ? smallIntValue(result) : -2;
  }
};

TEST(JoystickPacking, AxesScaleToElevenBitsAndButtonsFollow) {
  const JoystickRange full = {0, 65535, 0, 65535};
  struct Case {
    JoystickRange range;
    JoystickPosition position;
    uint32_t x, y, buttons;
  } cases[] = {
      {full, {32767, 32767, 0}, 1023, 1023, 0},
      {full, {0, 65535, 0xF}, 0, 2047, 0xF},
      {full, {65535, 0, 0x31}, 2047, 0, 0x1},  // only four buttons
      {{100, 100, 10, 10}, {105, 2058, 2}, 5, 0, 2},  // an empty range keeps the low bits
      {full, {-5000, 200000, 0}, 0, 2047, 0},  // beyond the range: held at its ends
      {{-32768, 32767, -100, 100}, {0, 50, 8}, 1023, 1535, 8},
  };
  for (const Case &c : cases) {
    uint32_t packed = packJoystickReading(c.range, c.position);
    EXPECT_EQ(packed & 0x7FF, c.x) << c.position.x;
    EXPECT_EQ(packed >> 11 & 0x7FF, c.y) << c.position.y;
    EXPECT_EQ(packed >> 22 & 0xF, c.buttons);
    EXPECT_EQ(packed >> 26, 2u) << "bit 27 marks the reading, nothing above it";
  }
}

TEST_F(JoystickTest, ReadingsOfTheSticksTheSystemReports) {
  sticks = {{{0, 65535, 0, 65535}, {32767, 32767, 5}, true}, {{0, 255, 0, 255}, {255, 0, 1}, false}};
  joystickSource = &TestSticks;
  ASSERT_EQ(unloadModule("JoystickTabletPlugin"), 1);  // started again with this source
  EXPECT_EQ(read(1), 1023 | 1023 << 11 | 5 << 22 | 0x8000000);
  EXPECT_EQ(read(2), 0) << "a stick that cannot be read";
  EXPECT_EQ(read(3), 0);
  EXPECT_EQ(read(0), 0);
  EXPECT_EQ(read(-1), 0);
  EXPECT_FALSE(runNamed("primitiveReadJoystick", {nilOop, nilOop}));
  EXPECT_FALSE(runNamed("primitiveGetTabletParameters", {nilOop, smallIntFor(1)}));
  EXPECT_FALSE(runNamed("primitiveReadTablet", {nilOop, smallIntFor(1)}));
}

TEST_F(JoystickTest, WithoutJoysticksEveryReadingIsZero) {
  EXPECT_EQ(hostJoystickCount(), 0);
  for (int32_t index : {1, 2, 16}) EXPECT_EQ(read(index), 0);
}

}  // namespace
