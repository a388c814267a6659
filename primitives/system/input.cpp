// Mouse, keyboard and event input, and the semaphores and key that input
// signals: primitives 90, 93-95, 107-109, 133 and 134.
#include "interpreter/scheduler.h"
#include "objectmemory/collector.h"
#include "primitives/system/systemrows.h"
#include "primitives/system/systemsupport.h"

namespace {

// Turns what the host reports about mouse, keys and events into objects and puts them on the stack
// as the send's answer. Semaphores go the other way: they are stored in the special objects array,
// or the host is handed a SmallInteger for one. A host value that might not fit a SmallInteger is
// tested first, and the primitive then fails, answers nil or makes a large integer.
constexpr uint32_t EventWords = 8;
constexpr uint32_t EventTimeMask = 0x1FFFFFFF;

// Next and peek share this rule, so a negative key such as -1 is nil for both.
oop keystrokeOrNil(int32_t key) { return key < 0 || !isIntegerValue(key) ? nilOop : smallIntFor(key); }

// Sets a special object to a Semaphore (nil for anything else) and drops the
// argument.
void installSemaphore(uint32_t index) {
  storePointer(specialObjects, index, semaphoreOrNil(stackTop()));
  answerReceiver();
}

bool isEventArray(oop value) { return isInstanceOfSpecial(value, ClassArray) && fieldCountOf(value) == EventWords; }

}  // namespace

void primitiveMousePoint() {
  int32_t packed = static_cast<int32_t>(hostMousePosition());
  // x is the high half and y the low half, both signed: 0x000AFFFE gives x 10 and y -2. Without
  // the int16_t cast y would be 65534.
  oop point = newPoint(packed >> 16, static_cast<int16_t>(packed & 0xFFFF));
  if (!point) return primFail();
  answer(point);
}

void primitiveMouseButtons() {
  int32_t buttons = hostMouseButtons();
  if (!isIntegerValue(buttons)) return primFail();
  answer(smallIntFor(buttons));
}

void primitiveKeyboardNext() { answer(keystrokeOrNil(hostNextKeystroke())); }
void primitiveKeyboardPeek() { answer(keystrokeOrNil(hostPeekKeystroke())); }
void primitiveInputWord() { answer(smallIntFor(0)); }

void primitiveInputSemaphore() {
  oop argument = stackTop();
  if (!isSmallInt(argument)) return installSemaphore(TheInputSemaphore);
  hostSetInputSemaphore(smallIntValue(argument));
  answerReceiver();
}

// The Array stays on the stack, a root while the large integers are made.
void primitiveNextEvent() {
  if (!isEventArray(stackTop())) return primFail();
  HostEventRecord record = {0, 0, 0, 0, 0, 0, 0, 0};
  hostNextEvent(record);
  if (!isIntegerValue(record[0])) return primFail();
  storePointerUnchecked(stackTop(), 0, smallIntFor(record[0]));
  // 29 bits fit a SmallInteger, so the time wraps: 0x20000005 is stored as 5.
  storePointerUnchecked(stackTop(), 1, smallIntFor(static_cast<int32_t>(record[1] & EventTimeMask)));
  for (uint32_t i = 2; i < EventWords; i++) {
    oop value = isIntegerValue(record[i]) ? smallIntFor(record[i])
                                          : positive32BitIntegerFor(static_cast<uint32_t>(record[i]));
    // Making a large integer can move the Array, so it is fetched from the stack again once value
    // exists.
    storePointer(stackTop(), i, value);
  }
  answerReceiver();
}

void primitiveSetInterruptKey() {
  oop key = stackTop();
  if (!isSmallInt(key)) return primFail();
  userInterruptKey = static_cast<uint32_t>(smallIntValue(key));
  answerReceiver();
}

void primitiveInterruptSemaphore() { installSemaphore(TheInterruptSemaphore); }
