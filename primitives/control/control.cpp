// Control primitives: block evaluation, perform, try primitive, processes
// and semaphores, unwinding, and the cache flushes.
#include "interpreter/frames.h"
#include "interpreter/methodcheck.h"
#include "interpreter/scheduler.h"
#include "interpreter/send.h"
#include "objectmemory/collector.h"
#include "primitives/control/controlrows.h"

namespace {

// A method header has four bits for its argument count.
constexpr uint32_t MostArguments = 15;

// Whether count more slots fit above the top of the running chunk, with
// room for the frame the send will make; when they do not, the current
// frame moves to a fresh chunk, where any argument count a method can take
// fits.
bool makeStackRoom(uint32_t count) {
  if (vmSP + 4 * (count + 4) < vmStackLimit) return true;
  return count <= MostArguments && moveTopFrameToFreshChunk();
}

// Replaces the Array on top by its elements.
void spreadArrayOnStack(oop array) {
  uint32_t n = fieldCountOf(array);
  pop(1);
  for (uint32_t i = 0; i < n; i++) push(fetchPointer(array, i));
}

// The found method runs: its primitive, or a new frame when it has none or
// the primitive fails; then the countdown, as for any send.
void runFoundMethod() {
  if (primIndex > 0 && dispatchPrimitive()) return;
  activateMethod();
  if (--checkCountdown <= 0 || interruptCheckRequested()) interruptCheck();
}

// The send state a perform may have to give back.
struct SendState {
  oop selector, lookup, receiverClass, method, cls;
  int32_t argc, primitive;
};

SendState saveSendState() {
  return {sendSelector, lookupClass, sendReceiverClass, foundMethod, foundClass, sendArgCount, primIndex};
}
void restoreSendState(const SendState &s) {
  sendSelector = s.selector;
  lookupClass = s.lookup;
  sendReceiverClass = s.receiverClass;
  foundMethod = s.method;
  foundClass = s.cls;
  sendArgCount = s.argc;
  primIndex = s.primitive;
}

// Sends sendSelector with the arguments on the stack from lookupClass on;
// false (and nothing run) when the method found takes another count.
bool performFrom(oop startClass) {
  sendReceiverClass = classOf(stackValue(static_cast<uint32_t>(sendArgCount)));
  cacheLookup(startClass);
  if (methodArgCount(foundMethod) != static_cast<uint32_t>(sendArgCount)) return false;
  runFoundMethod();
  primOk = 1;
  return true;
}

bool inheritsFrom(oop cls, oop ancestor) {
  for (uint32_t depth = 0; cls != nilOop && !isSmallInt(cls) && depth < 100000; depth++) {
    if (cls == ancestor) return true;
    cls = fetchPointer(cls, ClassSuperclass);
  }
  return false;
}

void forEachCacheEntry(bool (*matches)(uint32_t entry, oop key), oop key) {
  for (uint32_t e = 0; e < MethodCacheWords; e += 8)
    if (matches(e, key)) sendCache[e + CacheSelector] = 0;
}

void afterCacheFlush(oop flushed) {
  if (compilerActive) callCompilerHook(HookCacheFlush, flushed);
}

}  // namespace

void primitiveClosureValue() {
  uint32_t argc = static_cast<uint32_t>(sendArgCount);
  oop method = closureMethodFor(stackValue(argc), argc);
  if (!method) return primFail();
  foundMethod = method;
  activateMethod();
}

void primitiveClosureValueWithArguments() {
  oop arguments = stackValue(0);
  if (!isExactArray(arguments)) return primFail();
  uint32_t n = fieldCountOf(arguments);
  oop method = closureMethodFor(stackValue(1), n);
  if (!method || !makeStackRoom(n)) return primFail();
  // The move may have collected.
  arguments = stackValue(0);
  method = closureMethodFor(stackValue(1), n);
  spreadArrayOnStack(arguments);
  sendArgCount = static_cast<int32_t>(n);
  foundMethod = method;
  activateMethod();
}

void primitivePerform() {
  uint32_t argc = static_cast<uint32_t>(sendArgCount);
  if (argc < 1) return primFail();
  SendState before = saveSendState();
  uint32_t selectorSlot = vmSP - 4 * (argc - 1);
  oop selector = longAt(selectorSlot);
  for (uint32_t slot = selectorSlot; slot < vmSP; slot += 4) longAtPut(slot, longAt(slot + 4));
  vmSP -= 4;
  sendSelector = selector;
  sendArgCount = static_cast<int32_t>(argc - 1);
  if (performFrom(classOf(stackValue(argc - 1)))) return;
  for (uint32_t slot = vmSP + 4; slot > selectorSlot; slot -= 4) longAtPut(slot, longAt(slot - 4));
  longAtPut(selectorSlot, selector);
  vmSP += 4;
  restoreSendState(before);
  primFail();
}

// Shared by perform with arguments (84) and in superclass (100): the
// selector and the Array stand above the receiver, the class above them.
static void performWithArguments(bool inSuperclass) {
  uint32_t depth = inSuperclass ? 1 : 0;
  oop selector = stackValue(depth + 1), arguments = stackValue(depth);
  oop receiver = stackValue(depth + 2);
  if (!isExactArray(arguments)) return primFail();
  oop startClass = classOf(receiver);
  if (inSuperclass) {
    startClass = stackValue(0);
    if (!inheritsFrom(classOf(receiver), startClass)) return primFail();
  }
  uint32_t n = fieldCountOf(arguments);
  if (n > MostArguments || !makeStackRoom(n)) return primFail();
  // The move may have collected.
  selector = stackValue(depth + 1), arguments = stackValue(depth);
  startClass = inSuperclass ? stackValue(0) : classOf(stackValue(depth + 2));
  SendState before = saveSendState();
  oop lookupStart = startClass;
  pop(depth + 2);
  for (uint32_t i = 0; i < n; i++) push(fetchPointer(arguments, i));
  sendSelector = selector;
  sendArgCount = static_cast<int32_t>(n);
  if (performFrom(lookupStart)) return;
  pop(n);
  push(selector);
  push(arguments);
  if (inSuperclass) push(lookupStart);
  restoreSendState(before);
  primFail();
}

void primitivePerformWithArguments() { performWithArguments(false); }
void primitivePerformInSuperclass() { performWithArguments(true); }

void primitiveTryPrimitive() {
  oop number = stackValue(1), arguments = stackValue(0);
  if (!isSmallInt(number) || !isExactArray(arguments)) return primFail();
  int32_t index = smallIntValue(number);
  uint32_t n = fieldCountOf(arguments);
  if (index < 0 || index > static_cast<int32_t>(MaxPrimitiveIndex)) return primFail();
  if (n > MostArguments || !makeStackRoom(n)) return primFail();
  arguments = stackValue(0);
  protect(arguments);
  pop(2);
  for (uint32_t i = 0; i < n; i++) push(fetchPointer(arguments, i));
  SendState before = saveSendState();
  primIndex = index;
  sendArgCount = static_cast<int32_t>(n);
  lookupClass = nilOop;
  bool ok = dispatchPrimitive() != 0;
  arguments = unprotect();
  if (ok) return;
  pop(n);
  push(smallIntFor(index));
  push(arguments);
  restoreSendState(before);
  sendArgCount = 2;
  primFail();
}

void primitiveSignal() {
  oop semaphore = stackValue(0);
  if (!isSemaphore(semaphore)) return primFail();
  signalNow(semaphore);
}

void primitiveWait() {
  oop semaphore = stackValue(0);
  if (!isSemaphore(semaphore)) return primFail();
  waitOn(semaphore);
}

void primitiveResume() {
  oop process = stackValue(0);
  if (!isRunnableProcess(process)) return primFail();
  makeRunnable(process);
}

void primitiveSuspend() {
  if (stackValue(0) != vmProcess) return primFail();
  suspendActive();
}

void primitiveUnwindTo() {
  oop process = stackValue(2), value = stackValue(1), target = stackValue(0);
  if (!unwindTo(process, value, target)) primFail();
}

void primitiveFlushCache() {
  flushCache();
  clearIndexCache();
  afterCacheFlush(0);
}

void primitiveFlushCacheByMethod() {
  oop method = stackValue(0);
  forEachCacheEntry([](uint32_t e, oop key) { return sendCache[e + CacheMethod] == key; }, method);
  afterCacheFlush(method);
}

void primitiveFlushCacheBySelector() {
  oop selector = stackValue(0);
  forEachCacheEntry([](uint32_t e, oop key) { return sendCache[e + CacheSelector] == key; }, selector);
  afterCacheFlush(selector);
}

void primitiveNoOperation() { popThenPush(static_cast<uint32_t>(sendArgCount) + 1, stackReceiver()); }

void primitiveFlushExternalPrimitives() {
  forgetNamedPrimitiveBindings();
  flushCache();
  clearIndexCache();
  flushExternalPrimitives();
}
