// Proxy slots on the active stack and the primitive being run. Depths and
// drops are bounded by the running stack chunk: a plugin cannot read or
// write outside it.
#include "plugins/proxyslots.h"

#include "interpreter/frames.h"
#include "plugins/proxysupport.h"

namespace {

// Slots of the running chunk from its first slot up to the top.
uint32_t slotsInUse() {
  // With a SmallInteger or nil in vmStack there is no chunk to measure. The count is then zero, so
  // validDepth refuses every depth and canDrop accepts only a drop of 0.
  if (isSmallInt(vmStack) || vmStack == nilOop) return 0;
  uint32_t first = slotAddress(vmStack, 0);
  // vmSP addresses the top slot itself, so an empty chunk has it one word below the first slot;
  // adding 4 lets that case through. With first at 1000, vmSP 996 gives 0 slots and vmSP 1008
  // gives 3.
  if (vmSP + 4 < first || vmSP > chunkLastSlot(vmStack)) return 0;
  return (vmSP + 4 - first) / 4;
}

// Depth 0 is the top, so with 3 slots in use the depths 0 to 2 are valid, while a drop may take
// all 3.
bool validDepth(int32_t depth) { return depth >= 0 && static_cast<uint32_t>(depth) < slotsInUse(); }
bool canDrop(int32_t count) { return count >= 0 && static_cast<uint32_t>(count) <= slotsInUse(); }
bool canPush() { return !isSmallInt(vmStack) && vmStack != nilOop && vmSP + 4 <= chunkLastSlot(vmStack); }

void checkedPush(oop value) {
  if (!canPush()) return proxyPrimFail();
  push(value);
}

}  // namespace

int32_t proxyStackDrop(int32_t count) {
  if (!canDrop(count)) return proxyFail<int32_t>();
  pop(static_cast<uint32_t>(count));
  return 0;
}

ProxyOop proxyStackDropThenPush(int32_t count, ProxyOop value) {
  // Dropping at least one slot makes room for the value, so only a count of 0 needs the push
  // check. Both tests come before the pop, so a failure leaves the stack as it was.
  if (!canDrop(count) || (count == 0 && !canPush())) return proxyFail();
  pop(static_cast<uint32_t>(count));
  push(value);
  return value;
}

void proxyStackPush(ProxyOop value) { checkedPush(value); }
void proxyStackPushBoolean(int32_t flag) { checkedPush(flag ? trueOop : falseOop); }
void proxyStackPushSmallInt(int32_t value) { checkedPush(smallIntFor(value)); }

void proxyStackPushFloat(double value) {
  // Room is checked before the Float is made, so a full chunk fails without allocating.
  if (!canPush()) return proxyPrimFail();
  oop result = proxyNewFloat(value);
  // A zero answer means no Float was made, and nothing is pushed.
  if (result) push(result);
}

ProxyOop proxyStackAt(int32_t depth) {
  if (!validDepth(depth)) return proxyFail();
  return stackValue(static_cast<uint32_t>(depth));
}

double proxyStackFloatAt(int32_t depth) {
  if (!validDepth(depth)) return proxyFail(0.0);
  return proxyFloatOf(stackValue(static_cast<uint32_t>(depth)));
}

int32_t proxyStackSmallIntAt(int32_t depth) {
  if (!validDepth(depth)) return proxyFail<int32_t>();
  oop value = stackValue(static_cast<uint32_t>(depth));
  if (!isSmallInt(value)) return proxyFail<int32_t>();
  return smallIntValue(value);
}

ProxyOop proxyStackNonIntAt(int32_t depth) {
  if (!validDepth(depth)) return proxyFail();
  oop value = stackValue(static_cast<uint32_t>(depth));
  if (isSmallInt(value)) return proxyFail();
  return value;
}

int32_t proxyCurrentArgCount() { return sendArgCount; }
int32_t proxyCurrentPrimitiveIndex() { return primIndex; }
ProxyOop proxyCurrentPrimitiveMethod() { return foundMethod; }

int32_t proxyPrimFailed() { return primOk == 0 ? 1 : 0; }
void proxyPrimFail() { primOk = 0; }
int32_t proxyPrimSucceed(int32_t flag) {
  // The flag can only be kept or cleared here: once primOk is 0, a true argument leaves it 0.
  primOk &= flag ? 1 : 0;
  return primOk;
}
