// Quick primitives: a constant, the receiver, or one of its fields. The send
// path answers them without a frame; this routine does the same for the
// callers that go through the dispatcher.
#include "interpreter/send.h"
#include "primitives/routines.h"

void primitiveQuickReturn() {
  oop value;
  if (!quickReturnValue(stackReceiver(), static_cast<uint32_t>(primIndex), value)) return primFail();
  popThenPush(static_cast<uint32_t>(sendArgCount) + 1, value);
}
