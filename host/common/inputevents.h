// The image's view of mouse and keyboard input, apart from the window
// system that produces it: the eight-word event records and their ring
// (event input), the keystroke buffer and the button-and-modifier word
// (polling input), and the rules that map buttons, modifier keys and
// virtual keys onto them.
#ifndef PLOVEX_INPUTEVENTS_H
#define PLOVEX_INPUTEVENTS_H

#include <cstdint>

#include "host/hostinterface.h"

enum EventType : int32_t { NoEvent = 0, MouseEvent = 1, KeyboardEvent = 2, DragDropEvent = 3 };
enum PressKind : int32_t { CharacterPress = 0, KeyDownPress = 1, KeyUpPress = 2 };

// Buttons, in event records and in bits 0-2 of the button-and-modifier word.
constexpr int32_t RedButton = 4, YellowButton = 2, BlueButton = 1;
constexpr int32_t ButtonBits = 7;
// Modifiers of event records.
constexpr int32_t ShiftModifier = 1, ControlModifier = 2, AltModifier = 8;
// Modifier bits of the button-and-modifier word.
constexpr int32_t ShiftBit = 8, ControlBit = 16, AltControlBit = 32, AltBit = 64;

// Key codes of the image for the wheel.
constexpr int32_t WheelUpKey = 30, WheelDownKey = 31;

struct ModifierKeys {
  bool shift, control, alt;
};

struct MouseButtonsDown {
  bool left, middle, right;
};

// The two mouse-mapping preferences.
struct MouseMapping {
  bool oneButton;    // every button is red
  bool threeButton;  // middle yellow, right blue
};

// ---- Rings ---------------------------------------------------------------

constexpr uint32_t EventRingSize = 500;  // holds at most 499
constexpr uint32_t KeyBufferSize = 64;   // holds at most 63

struct EventRing {
  HostEventRecord records[EventRingSize];
  uint32_t write, read;
};

// A full ring drops its oldest record.
void eventRingAdd(EventRing *ring, const HostEventRecord record);
// Copies the oldest record out and removes it; false, record untouched,
// when the ring is empty.
bool eventRingTake(EventRing *ring, HostEventRecord record);
inline bool eventRingEmpty(const EventRing &ring) { return ring.write == ring.read; }

struct KeyBuffer {
  int32_t keys[KeyBufferSize];
  uint32_t write, read;
  uint32_t overflows;  // keystrokes dropped because the buffer was full
};

void keyBufferAdd(KeyBuffer *buffer, int32_t key);
// The oldest keystroke, removed when remove is set; -1 when empty.
int32_t keyBufferTake(KeyBuffer *buffer, bool remove);

// ---- Event records -------------------------------------------------------

// x and y are the low and high 16 bits of a mouse message's position.
void makeMouseRecord(HostEventRecord record, uint32_t time, uint32_t position, int32_t buttons, int32_t modifiers);
// Buttons of a mouse record: red is the left button; with a single red
// button, alt turns it blue and control yellow.
int32_t eventButtons(MouseButtonsDown down, ModifierKeys keys, MouseMapping mapping);
int32_t eventModifiers(ModifierKeys keys);

enum KeyMessage { KeyDownMessage, KeyUpMessage, CharacterMessage };

// The image's fixed code for a virtual key that has one (cursor keys,
// return, delete ...), or -1.
int32_t virtualKeyCode(uint32_t virtualKey);
// The records a key message gives, into records[0..1]; answers how many
// (0, 1 or 2). keys is the keyboard state: alt with control (AltGr) counts
// as neither.
int makeKeyboardRecords(HostEventRecord records[2], KeyMessage message, uint32_t wParam, uint32_t time,
                        ModifierKeys keys);
// A wheel turn in event input: a control key of 30 (up) or 31 (down).
void makeWheelRecord(HostEventRecord record, uint32_t time, int32_t delta);
// A drag-and-drop record: kind 1 enter, 2 move, 3 leave, 4 drop (with the
// number of files); the position in client coordinates.
enum DragKind : int32_t { DragEnter = 1, DragMove = 2, DragLeave = 3, DragDrop = 4 };
void makeDragRecord(HostEventRecord record, uint32_t time, DragKind kind, int32_t x, int32_t y, int32_t modifiers,
                    int32_t fileCount);

// ---- Polling input -------------------------------------------------------

struct PollingInput {
  KeyBuffer keys;
  int32_t buttonModifierWord;
  uint16_t mouseX, mouseY;
};

// Bits 3-6 from the modifier keys; the buttons are kept.
void refreshPollingModifiers(PollingInput *input, ModifierKeys keys);
// The button bits from the buttons down; the modifier bits are cleared.
void refreshPollingButtons(PollingInput *input, MouseButtonsDown down, ModifierKeys keys, MouseMapping mapping);

enum PollingKeyResult { KeyNotHandled, KeyBuffered, KeyIgnored, KeyInterrupt, KeyPreferencesMenu };

constexpr uint32_t BreakVirtualKey = 3, F2VirtualKey = 113, F4VirtualKey = 115;

PollingKeyResult pollingKeyDown(PollingInput *input, uint32_t virtualKey);
// A character message: buffered with the modifier bits, unless it is the
// return (already buffered at its key-down) or the interrupt key.
PollingKeyResult pollingCharacter(PollingInput *input, uint32_t wParam, uint32_t interruptKey);
// The oldest keystroke (-1 when none); its modifier bits become bits 3-7
// of the button-and-modifier word.
int32_t pollingTakeKey(PollingInput *input, bool remove);

#endif
