// Quick primitives: a constant, the receiver, or one of its fields. The send
// path answers them without a frame; these routines do the same for the
// callers that go through the dispatcher.
#include "primitives/routines.h"

constexpr int32_t QuickConstantBase = 261;  // 260-263 answer -1 .. 2
constexpr int32_t QuickFieldBase = 264;

namespace {

void answer(oop value) { popThenPush(static_cast<uint32_t>(sendArgCount) + 1, value); }

}  // namespace

void primitiveQuickReturnSelf() { answer(stackReceiver()); }
void primitiveQuickReturnTrue() { answer(trueOop); }
void primitiveQuickReturnFalse() { answer(falseOop); }
void primitiveQuickReturnNil() { answer(nilOop); }
void primitiveQuickReturnConstant() { answer(smallIntFor(primIndex - QuickConstantBase)); }

// Only a field the receiver holds and the collector keeps up to date: raw
// data, SmallIntegers and the dead part of a stack chunk fail.
void primitiveQuickLoadField() {
  oop receiver = stackReceiver();
  uint32_t index = static_cast<uint32_t>(primIndex - QuickFieldBase);
  if (isSmallInt(receiver) || index >= liveFieldCountOf(receiver)) return primFail();
  answer(fetchPointer(receiver, index));
}
