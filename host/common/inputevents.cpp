// Input records and buffers. Everything here works on plain values the
// window procedure hands over, so the rules can be checked without a window.
#include "host/common/inputevents.h"

#include <algorithm>

#include "host/common/charactertables.h"

// ---- Rings ---------------------------------------------------------------

void eventRingAdd(EventRing *ring, const HostEventRecord record) {
  std::copy_n(record, 8, ring->records[ring->write]);
  ring->write = (ring->write + 1) % EventRingSize;
  // Equal indexes mean empty, so a full ring must move read on or all its records would seem gone.
  // With read 0 and write 499, adding wraps write to 0 and read becomes 1, leaving 499 records.
  if (ring->write == ring->read) ring->read = (ring->read + 1) % EventRingSize;
}

bool eventRingTake(EventRing *ring, HostEventRecord record) {
  if (eventRingEmpty(*ring)) return false;
  std::copy_n(ring->records[ring->read], 8, record);
  ring->read = (ring->read + 1) % EventRingSize;
  return true;
}

void keyBufferAdd(KeyBuffer *buffer, int32_t key) {
  buffer->keys[buffer->write] = key;
  buffer->write = (buffer->write + 1) % KeyBufferSize;
  // The same rule as in eventRingAdd, but the lost keystroke is counted.
  if (buffer->write == buffer->read) {
    buffer->read = (buffer->read + 1) % KeyBufferSize;
    buffer->overflows++;
  }
}

// Without remove this only peeks, and the next call gives the same key.
int32_t keyBufferTake(KeyBuffer *buffer, bool remove) {
  if (buffer->write == buffer->read) return -1;
  int32_t key = buffer->keys[buffer->read];
  if (remove) buffer->read = (buffer->read + 1) % KeyBufferSize;
  return key;
}

// ---- Event records -------------------------------------------------------

static void clearRecord(HostEventRecord record) { std::fill_n(record, 8, 0); }

void makeMouseRecord(HostEventRecord record, uint32_t time, uint32_t position, int32_t buttons, int32_t modifiers) {
  clearRecord(record);
  record[0] = MouseEvent;
  record[1] = static_cast<int32_t>(time);
  record[2] = static_cast<int16_t>(position & 0xFFFF);
  // The 16-bit halves are signed, so positions left of or above the origin stay negative:
  // 0xFFFE0005 gives x 5 and y -2.
  record[3] = static_cast<int16_t>(position >> 16);
  record[4] = buttons;
  record[5] = modifiers;
}

int32_t eventButtons(MouseButtonsDown down, ModifierKeys keys, MouseMapping mapping) {
  int32_t buttons = down.left ? RedButton : 0;
  // oneButton wins when both preferences are set, because threeButton is only read in the other
  // branch.
  if (mapping.oneButton) {
    if (down.middle || down.right) buttons = RedButton;
  } else {
    int32_t right = mapping.threeButton ? BlueButton : YellowButton;
    int32_t middle = mapping.threeButton ? YellowButton : BlueButton;
    if (down.right) buttons |= right;
    if (down.middle) buttons |= middle;
  }
  // Only an exact red is remapped. Left and right together under threeButton give 4 | 1 = 5 and
  // ignore the modifier keys, and alt with control leaves red as it is.
  if (buttons == RedButton) {
    if (keys.alt && !keys.control) return BlueButton;
    if (keys.control && !keys.alt) return YellowButton;
  }
  return buttons;
}

int32_t eventModifiers(ModifierKeys keys) {
  return (keys.shift ? ShiftModifier : 0) | (keys.control ? ControlModifier : 0) | (keys.alt ? AltModifier : 0);
}

namespace {

struct VirtualKeyRow {
  uint32_t virtualKey;
  int32_t code;
};

constexpr VirtualKeyRow VirtualKeyCodes[] = {
    {13, 13},  // return
    {33, 11},  // page up
    {34, 12},  // page down
    {35, 4},   // end
    {36, 1},   // home
    {37, 28},  // left
    {38, 30},  // up
    {39, 29},  // right
    {40, 31},  // down
    {45, 5},   // insert
    {46, 127}, // delete
};

constexpr int32_t ReturnCode = 13;

}  // namespace

int32_t virtualKeyCode(uint32_t virtualKey) {
  for (const VirtualKeyRow &row : VirtualKeyCodes)
    if (row.virtualKey == virtualKey) return row.code;
  return -1;
}

// A key-down with a fixed code gives two records, press then character: left arrow (37) gives code
// 28 as KeyDownPress and again as CharacterPress. Other messages give one record with the
// translated character.
int makeKeyboardRecords(HostEventRecord records[2], KeyMessage message, uint32_t wParam, uint32_t time,
                        ModifierKeys keys) {
  // keys is a copy, so the caller's state is unchanged; shift still counts.
  if (keys.alt && keys.control) keys.alt = keys.control = false;
  int32_t fixed = message == KeyDownMessage ? virtualKeyCode(wParam) : -1;
  int32_t code = fixed >= 0 ? fixed : hostToImageChar(wParam);
  // The return's key-down has already produced its character record, so this one would be a
  // duplicate.
  if (message == CharacterMessage && code == ReturnCode) return 0;
  // Indexed by KeyMessage, so the order must follow that enum.
  static const PressKind Kinds[] = {KeyDownPress, KeyUpPress, CharacterPress};
  clearRecord(records[0]);
  records[0][0] = KeyboardEvent;
  records[0][1] = static_cast<int32_t>(time);
  records[0][2] = code;
  records[0][3] = Kinds[message];
  records[0][4] = eventModifiers(keys);
  if (fixed < 0) return 1;
  std::copy_n(records[0], 8, records[1]);
  records[1][3] = CharacterPress;
  return 2;
}

// One record per call, however large delta is; a delta of 0 counts as down.
void makeWheelRecord(HostEventRecord record, uint32_t time, int32_t delta) {
  clearRecord(record);
  record[0] = KeyboardEvent;
  record[1] = static_cast<int32_t>(time);
  record[2] = delta > 0 ? WheelUpKey : WheelDownKey;
  record[3] = CharacterPress;
  record[4] = ControlModifier;
}

void makeDragRecord(HostEventRecord record, uint32_t time, DragKind kind, int32_t x, int32_t y, int32_t modifiers,
                    int32_t fileCount) {
  clearRecord(record);
  record[0] = DragDropEvent;
  record[1] = static_cast<int32_t>(time);
  record[2] = kind;
  // A leave has no position, and only a drop carries a file count; the modifiers are stored for
  // every kind.
  record[3] = kind == DragLeave ? 0 : x;
  record[4] = kind == DragLeave ? 0 : y;
  record[5] = modifiers;
  record[6] = kind == DragDrop ? fileCount : 0;
}

// ---- Polling input -------------------------------------------------------

void refreshPollingModifiers(PollingInput *input, ModifierKeys keys) {
  int32_t bits = keys.shift ? ShiftBit : 0;
  // Alt with control sets only AltControlBit, never the two single bits. With red held, shift and
  // control give 4 | 8 | 16 = 28.
  if (keys.control && !keys.alt) bits |= ControlBit;
  if (keys.alt && !keys.control) bits |= AltBit;
  if (keys.alt && keys.control) bits |= AltControlBit;
  input->buttonModifierWord = (input->buttonModifierWord & ButtonBits) | bits;
}

void refreshPollingButtons(PollingInput *input, MouseButtonsDown down, ModifierKeys keys, MouseMapping mapping) {
  int32_t buttons = down.left ? RedButton : 0;
  if (down.middle) {
    if (mapping.oneButton) buttons = RedButton;
    else buttons |= mapping.threeButton ? YellowButton : BlueButton;
  }
  if (down.right) buttons |= mapping.oneButton ? RedButton : mapping.threeButton ? BlueButton : YellowButton;
  if (buttons == RedButton) {
    // Control is tested first, so alt with control turns red to yellow here, whereas eventButtons
    // keeps it red.
    if (keys.control) buttons = YellowButton;
    else if (keys.alt) buttons = BlueButton;
  }
  // Overwrites the whole word. refreshPollingModifiers has to run afterwards if keys buffered next
  // are to carry their modifiers.
  input->buttonModifierWord = buttons;
}

// Drops the three button bits and puts the modifiers from bit 8 up: with ShiftBit set, code 65
// becomes 65 | 256 = 321.
static int32_t withModifiers(const PollingInput &input, int32_t code) {
  return code | ((input.buttonModifierWord >> 3) << 8);
}

// Break and F2 are answered to the caller and not buffered. A buffered key carries the modifiers
// of the last refresh, so the word must be current before this call.
PollingKeyResult pollingKeyDown(PollingInput *input, uint32_t virtualKey) {
  if (virtualKey == BreakVirtualKey) return KeyInterrupt;
  if (virtualKey == F2VirtualKey) return KeyPreferencesMenu;
  int32_t code = virtualKeyCode(virtualKey);
  if (code < 0) return KeyNotHandled;
  keyBufferAdd(&input->keys, withModifiers(*input, code));
  return KeyBuffered;
}

PollingKeyResult pollingCharacter(PollingInput *input, uint32_t wParam, uint32_t interruptKey) {
  int32_t code = hostToImageChar(wParam);
  if (code == ReturnCode) return KeyIgnored;
  int32_t key = withModifiers(*input, code);
  // The comparison includes the modifier bits: code 46 with AltBit is 2048 + 46 = 2094, so
  // interruptKey must be given in that form.
  if (static_cast<uint32_t>(key) == interruptKey) return KeyInterrupt;
  keyBufferAdd(&input->keys, key);
  return KeyBuffered;
}

int32_t pollingTakeKey(PollingInput *input, bool remove) {
  int32_t key = keyBufferTake(&input->keys, remove);
  if (key < 0) return key;
  // Undoes the shift of withModifiers: 2094 >> 8 is 8, and 8 << 3 is 64, AltBit again. This
  // happens on a peek too, while an empty buffer leaves the word alone.
  input->buttonModifierWord = (input->buttonModifierWord & ButtonBits) | (((key >> 8) & 0x1F) << 3);
  return key;
}
