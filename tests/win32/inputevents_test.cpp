// Event records, rings and the polling keystrokes, as the window procedure
// produces them from message parameters.
#include "host/common/inputevents.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The flags stand in the order shift, control, alt.
const ModifierKeys NoKeys = {false, false, false};
// The first flag selects the one-button mouse, the second exchanges the middle and right buttons.
const MouseMapping Standard = {false, false};

std::vector<int32_t> words(const HostEventRecord record) { return std::vector<int32_t>(record, record + 8); }

// 500 records are one more than the ring holds, so the record stamped 1 is lost and 2 to 500 come
// out in the order they went in.
TEST(EventRing, HoldsFourHundredNinetyNineAndDropsTheOldest) {
  static EventRing ring{};
  for (int32_t i = 1; i <= 500; i++) {
    HostEventRecord record = {MouseEvent, i, 0, 0, 0, 0, 0, 0};
    eventRingAdd(&ring, record);
  }
  HostEventRecord out;
  std::vector<int32_t> stamps;
  while (eventRingTake(&ring, out)) stamps.push_back(out[1]);
  ASSERT_EQ(stamps.size(), 499u);
  EXPECT_EQ(stamps.front(), 2);
  EXPECT_EQ(stamps.back(), 500);
  // A take from an empty ring answers false and leaves the caller's record as it was, so the
  // result must be checked before the record is read.
  HostEventRecord untouched = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(eventRingTake(&ring, untouched));
  EXPECT_EQ(untouched[0], 7);
}

// The buffer holds 63 keystrokes. The 64th pushes out the first 'a', which leaves 'b' in front,
// and the 63 taken afterwards confirm that the peek removed nothing.
TEST(KeyBuffer, SixtyFourthKeystrokeDropsTheOldestAndCountsIt) {
  KeyBuffer buffer{};
  for (int32_t i = 0; i < 64; i++) keyBufferAdd(&buffer, 'a' + (i % 26));
  EXPECT_EQ(buffer.overflows, 1u);
  EXPECT_EQ(keyBufferTake(&buffer, false), 'b');  // peek leaves it
  int held = 0;
  while (keyBufferTake(&buffer, true) >= 0) held++;
  EXPECT_EQ(held, 63);
  EXPECT_EQ(keyBufferTake(&buffer, true), -1);
}

TEST(MouseRecord, CoordinatesAreSignExtendedSixteenBits) {
  HostEventRecord record;
  // The low half of the packed position is x and the high half is y. 0xFFF6 read as signed is
  // 65526 - 65536 = -10; without the sign extension, a position left of or above the origin would
  // turn into a large positive one.
  makeMouseRecord(record, 1234, (0xFFF6u << 16) | 40u, RedButton, ShiftModifier);
  EXPECT_EQ(words(record), (std::vector<int32_t>{1, 1234, 40, -10, 4, 1, 0, 0}));
}

// The buttons down are given as left, middle, right. pollingWord is the entire word expected after
// the refresh, not just its button bits.
struct ButtonCase {
  MouseButtonsDown down;
  ModifierKeys keys;
  MouseMapping mapping;
  int32_t eventButtons, pollingWord;
};

TEST(MouseButtons, EventAndPollingMappings) {
  const ButtonCase cases[] = {
      {{true, false, false}, NoKeys, Standard, RedButton, RedButton},
      {{false, false, true}, NoKeys, Standard, YellowButton, YellowButton},
      {{false, true, false}, NoKeys, Standard, BlueButton, BlueButton},
      {{false, true, true}, NoKeys, {false, true}, YellowButton | BlueButton, YellowButton | BlueButton},
      {{false, false, true}, NoKeys, {false, true}, BlueButton, BlueButton},
      {{true, false, false}, {false, true, false}, Standard, YellowButton, YellowButton},
      {{true, false, false}, {false, false, true}, Standard, BlueButton, BlueButton},
      // One-button mouse: right with control is yellow in both modes; with
      // control and alt, yellow when polled but red in an event.
      {{false, false, true}, {false, true, false}, {true, false}, YellowButton, YellowButton},
      {{false, false, true}, {false, true, true}, {true, false}, RedButton, YellowButton},
      {{false, true, false}, NoKeys, {true, false}, RedButton, RedButton},
  };
  for (const ButtonCase &c : cases) {
    EXPECT_EQ(eventButtons(c.down, c.keys, c.mapping), c.eventButtons);
    PollingInput input{};
    // The word starts with a stale shift bit and stale button bits, and all of them must go. The
    // control and alt cases expect no modifier bits either, so modifiers have to be refreshed
    // after the buttons, not before.
    input.buttonModifierWord = ShiftBit | 3;
    refreshPollingButtons(&input, c.down, c.keys, c.mapping);
    EXPECT_EQ(input.buttonModifierWord, c.pollingWord);
  }
}

// Slot 3 tells the kind of press: 1 for down, 0 for a character, 2 for up. The arrow goes down as
// character 31 but comes up as virtual key 40, so the two codes cannot be matched by equality.
TEST(KeyboardRecords, DownArrowGivesKeyDownThenCharacterAndKeyUpGivesTheVirtualKey) {
  HostEventRecord records[2];
  ASSERT_EQ(makeKeyboardRecords(records, KeyDownMessage, 40, 99, NoKeys), 2);
  EXPECT_EQ(words(records[0]), (std::vector<int32_t>{2, 99, 31, 1, 0, 0, 0, 0}));
  EXPECT_EQ(words(records[1]), (std::vector<int32_t>{2, 99, 31, 0, 0, 0, 0, 0}));
  ASSERT_EQ(makeKeyboardRecords(records, KeyUpMessage, 40, 100, NoKeys), 1);
  EXPECT_EQ(words(records[0]), (std::vector<int32_t>{2, 100, 40, 2, 0, 0, 0, 0}));
}

TEST(KeyboardRecords, ReturnIsRecordedOnceAsKeyDownAndItsCopy) {
  HostEventRecord records[2];
  EXPECT_EQ(makeKeyboardRecords(records, KeyDownMessage, 13, 1, NoKeys), 2);
  EXPECT_EQ(records[1][2], 13);
  // Windows sends a character message after the key-down of Return. The key-down has already
  // produced the character record, so this message must add none or Return would count twice.
  EXPECT_EQ(makeKeyboardRecords(records, CharacterMessage, 13, 1, NoKeys), 0);
  ASSERT_EQ(makeKeyboardRecords(records, KeyUpMessage, 13, 1, NoKeys), 1);
  EXPECT_EQ(records[0][3], KeyUpPress);
}

TEST(KeyboardRecords, CharactersAreTranslatedAndAltGrCountsAsNoModifier) {
  HostEventRecord records[2];
  // Windows reports AltGr as control and alt together. Both are dropped here and only shift
  // remains; control without alt is kept, as the next case shows.
  ASSERT_EQ(makeKeyboardRecords(records, CharacterMessage, 0xE9, 5, {true, true, true}), 1);  // é
  EXPECT_EQ(records[0][2], 0x8E);
  EXPECT_EQ(records[0][4], ShiftModifier);
  ASSERT_EQ(makeKeyboardRecords(records, CharacterMessage, 'x', 5, {false, true, false}), 1);
  EXPECT_EQ(records[0][4], ControlModifier);
  // A wide character only names the entry of its low byte.
  ASSERT_EQ(makeKeyboardRecords(records, CharacterMessage, 0x1E9, 5, NoKeys), 1);
  EXPECT_EQ(records[0][2], 0x8E);
}

// Wheel up and down become characters 30 and 31 with the control modifier, 31 being the same code
// as the down arrow's. The modifier is what sets them apart from plain arrow keys.
TEST(KeyboardRecords, WheelIsAControlKey) {
  HostEventRecord record;
  makeWheelRecord(record, 7, 120);
  EXPECT_EQ(words(record), (std::vector<int32_t>{2, 7, 30, 0, 2, 0, 0, 0}));
  makeWheelRecord(record, 7, -120);
  EXPECT_EQ(record[2], 31);
}

TEST(PollingInput, ShiftedLetterCarriesTheShiftBit) {
  PollingInput input{};
  refreshPollingModifiers(&input, {true, false, false});
  // The modifier bits are stored above the character, moved down by three: shift is 8, 8 >> 3 = 1,
  // and 'A' is 0x41, so the key becomes 0x141.
  EXPECT_EQ(pollingCharacter(&input, 'A', 0x82E), KeyBuffered);
  EXPECT_EQ(pollingTakeKey(&input, false), 0x141);
  // Clearing the word stands for shift being released before the key is read. Taking the key puts
  // back the modifiers held when it was typed.
  input.buttonModifierWord = 0;
  EXPECT_EQ(pollingTakeKey(&input, true), 0x141);
  EXPECT_EQ(input.buttonModifierWord, ShiftBit);  // restored from the key
  EXPECT_EQ(pollingTakeKey(&input, true), -1);
}

// Control and alt together give 32 instead of 16 + 64 = 80, and adding shift makes 40. Event
// records drop that pair, but polling keeps it as a bit of its own.
TEST(PollingInput, ModifierBits) {
  const struct {
    ModifierKeys keys;
    int32_t bits;
  } cases[] = {
      {{true, false, false}, 8},   {{false, true, false}, 16},  {{true, true, false}, 24},
      {{false, false, true}, 64},  {{false, true, true}, 32},   {{true, true, true}, 40},
  };
  for (const auto &c : cases) {
    PollingInput input{};
    // The alt bit is stale, so it must vanish when alt is up, while the button bit has to survive
    // the refresh.
    input.buttonModifierWord = RedButton | AltBit;
    refreshPollingModifiers(&input, c.keys);
    EXPECT_EQ(input.buttonModifierWord, RedButton | c.bits);
  }
}

TEST(PollingInput, InterruptKeyAndReturnAreNotBuffered) {
  PollingInput input{};
  refreshPollingModifiers(&input, {false, false, true});
  // The interrupt key is compared with its modifiers included: '.' is 0x2E and alt adds 8 << 8,
  // which makes 0x82E. A plain '.' would give 0x2E and not match.
  EXPECT_EQ(pollingCharacter(&input, '.', 0x82E), KeyInterrupt);
  EXPECT_EQ(pollingCharacter(&input, 13, 0x82E), KeyIgnored);
  EXPECT_EQ(pollingTakeKey(&input, true), -1);
  EXPECT_EQ(pollingKeyDown(&input, BreakVirtualKey), KeyInterrupt);
  EXPECT_EQ(pollingKeyDown(&input, F2VirtualKey), KeyPreferencesMenu);
  // A letter's key-down is left to the character path and buffers nothing, otherwise it would
  // arrive twice.
  EXPECT_EQ(pollingKeyDown(&input, 'A'), KeyNotHandled);
  EXPECT_EQ(pollingTakeKey(&input, true), -1);
}

TEST(PollingInput, WheelUpBuffersThirtyWithTheAltBit) {
  PollingInput input{};
  input.buttonModifierWord = AltBit;  // what the wheel sets before its key
  // Virtual key 38, the up arrow, is buffered as character 30. The alt bit 64 >> 3 = 8 goes above
  // it, giving 0x81E.
  EXPECT_EQ(pollingKeyDown(&input, 38), KeyBuffered);
  EXPECT_EQ(pollingTakeKey(&input, true), 30 | (8 << 8));
  EXPECT_EQ(input.buttonModifierWord, AltBit);
}

}  // namespace

namespace {

// Leaving reports position 0, 0 even though 10, -20 is passed in, and only a drop carries the file
// count of 5.
TEST(DragRecord, KindPositionAndCountWhereTheyBelong) {
  struct Case {
    DragKind kind;
    std::vector<int32_t> expected;
  } cases[] = {
      {DragEnter, {DragDropEvent, 77, 1, 10, -20, 2, 0, 0}},
      {DragMove, {DragDropEvent, 77, 2, 10, -20, 2, 0, 0}},
      {DragLeave, {DragDropEvent, 77, 3, 0, 0, 2, 0, 0}},
      {DragDrop, {DragDropEvent, 77, 4, 10, -20, 2, 5, 0}},
  };
  for (const Case &c : cases) {
    HostEventRecord record;
    // Filling the record with -1 exposes slots that makeDragRecord fails to write, including those
    // that should be 0.
    std::fill_n(record, 8, -1);
    makeDragRecord(record, 77, c.kind, 10, -20, ControlModifier, 5);
    EXPECT_EQ(words(record), c.expected) << c.kind;
  }
}

}  // namespace
