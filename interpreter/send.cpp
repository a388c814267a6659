// The send path: the three-probe method cache, lookup, Message building and
// the quick primitives that answer without a frame.
#include "interpreter/send.h"

#include <initializer_list>

#include "interpreter/bytecodes.h"
#include "interpreter/frames.h"
#include "interpreter/methodcheck.h"
#include "interpreter/scheduler.h"
#include "interpreter/stack.h"
#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"
#include "primitives/primitives.h"

uint32_t sendCache[MethodCacheWords];
uint32_t indexCache[16][4];

namespace {

inline bool probeCache(oop selector, oop cls) {
  uint32_t e = cachedEntryFor(selector, cls);
  if (e == MethodCacheWords) return false;
  foundMethod = sendCache[e + CacheMethod];
  primIndex = static_cast<int32_t>(sendCache[e + CachePrimitive]);
  return true;
}

inline int32_t primitiveIndexOf(oop method) {
  oop header = isSmallInt(method) ? 0 : fetchPointer(method, MethodHeader);
  uint32_t index = isSmallInt(header) ? headerPrimitive(header) : 0;
  return index > MaxPrimitiveIndex ? 0 : static_cast<int32_t>(index);
}

// Searches one method dictionary; answers whether the selector was found.
bool searchDictionary(oop dictionary, oop cls) {
  if (!isPointerObjectWith(dictionary, 3)) return false;
  uint32_t fields = fieldCountOf(dictionary);
  uint32_t capacity = fields - 2, mask = capacity - 1;
  uint32_t hash = isSmallInt(sendSelector) ? static_cast<uint32_t>(smallIntValue(sendSelector))
                                           : (baseHeader(sendSelector) >> HashShift) & HashMask;
  uint32_t index = hash & mask & (isSmallInt(sendSelector) ? ~0u : HashMask);
  for (uint32_t probes = 0; probes < capacity; probes++, index = index + 1 == capacity ? 0 : index + 1) {
    oop key = fetchPointer(dictionary, 2 + index);
    if (key == nilOop) return false;
    if (key != sendSelector) continue;
    oop methods = fetchPointer(dictionary, 1);
    if (!isPointerObjectWith(methods, index + 1)) return false;
    foundMethod = fetchPointer(methods, index);
    primIndex = primitiveIndexOf(foundMethod);
    foundClass = cls;
    return true;
  }
  return false;
}

}  // namespace

void flushCache() {
  for (uint32_t &word : sendCache) word = 0;
  forgetVerifiedMethods();
  floatShape.cls = 0;  // made again from the Float class on first use
}

void flushMethodCache() { flushCache(); }

void clearIndexCache() {
  for (auto &entry : indexCache) entry[0] = 0;
}

void invalidateMethodCacheRegion(uint32_t start, uint32_t end) {
  forgetVerifiedMethodsIn(start, end);
  for (uint32_t e = 0; e < MethodCacheWords; e += 8)
    for (uint32_t word : {CacheSelector, CacheClass, CacheMethod}) {
      uint32_t value = sendCache[e + word];
      if (value >= start && value < end) {
        sendCache[e + CacheSelector] = 0;
        break;
      }
    }
}

void fillCache() {
  uint32_t offsets[CacheProbes];
  probeOffsets(sendSelector, lookupClass, offsets);
  uint32_t chosen = offsets[0];
  bool placed = false;
  for (uint32_t e : offsets)
    if (sendCache[e + CacheSelector] == 0) {
      chosen = e;
      placed = true;
      break;
    }
  if (!placed) {
    sendCache[offsets[1] + CacheSelector] = 0;
    sendCache[offsets[2] + CacheSelector] = 0;
  }
  sendCache[chosen + CacheSelector] = sendSelector;
  sendCache[chosen + CacheClass] = lookupClass;
  sendCache[chosen + CacheMethod] = foundMethod;
  sendCache[chosen + CachePrimitive] = static_cast<uint32_t>(primIndex);
  sendCache[chosen + CacheActivation] = activationTagFor(foundMethod, primIndex);
}

void setCachedPrimitive(oop selector, oop cls, int32_t index) {
  uint32_t offsets[CacheProbes];
  probeOffsets(selector, cls, offsets);
  for (uint32_t e : offsets)
    if (sendCache[e + CacheSelector] == selector && sendCache[e + CacheClass] == cls) {
      sendCache[e + CachePrimitive] = static_cast<uint32_t>(index);
      sendCache[e + CacheActivation] = activationTagFor(sendCache[e + CacheMethod], index);
      return;
    }
}

// A setter's code, with one argument and no temporaries: push the
// argument, push the receiver, pop into the field, return the receiver.
uint32_t setterFieldOf(oop method) {
  namespace B = Bytecode;
  oop header = methodHeaderOf(method);
  if (headerArgCount(header) != 1 || headerTempCount(header) != 0) return NoSetterField;
  oop bytecodes = methodBytecodes(method);
  uint32_t count = byteCountOf(bytecodes);
  const uint8_t *code = firstByteOf(bytecodes);
  if (count < 4 || code[0] != B::PushSlot.encode(3) || code[1] != B::PushSlot.encode(5)) return NoSetterField;
  if (count == 4 && B::PopIntoField.holds(code[2]) && code[3] == B::ReturnReceiver.first)
    return static_cast<uint32_t>(B::PopIntoField.operand(code[2]));
  if (count == 5 && code[2] == B::PopIntoFieldAt.first && code[3] >= B::LongOperandBias &&
      code[4] == B::ReturnReceiver.first)
    return code[3] - B::LongOperandBias;
  return NoSetterField;
}

void buildMessage(oop cls) {
  protect(cls);
  oop arguments = allocate(splObj(ClassArray), static_cast<uint32_t>(sendArgCount));
  protect(arguments);
  oop message = allocate(splObj(ClassMessage), 0);
  arguments = unprotect();
  cls = unprotect();
  // Filled without store checks below.
  recordIfOld(arguments);
  if (compilerActive) {
    callCompilerHook(HookBuildMessage, message, arguments);
  } else {
    for (int32_t i = 0; i < sendArgCount; i++)
      storePointerUnchecked(arguments, static_cast<uint32_t>(i), longAt(vmSP - 4 * (sendArgCount - 1 - i)));
    vmSP -= 4 * static_cast<uint32_t>(sendArgCount);
    vmSP += 4;
    longAtPut(vmSP, message);
  }
  oop selector = sendSelector;
  sendArgCount = 1;
  uint32_t fields = fieldCountOf(message);
  if (fields > 0) storePointer(message, 0, selector);
  if (fields > 1) storePointer(message, 1, arguments);
  if (fields > 2) storePointer(message, 2, cls);
}

namespace {

// No real hierarchy is this deep; a longer chain is a cycle the image made.
constexpr uint32_t DeepestClassChain = 10000;
// A send becomes doesNotUnderstand: at most twice (the second time for a
// cannotInterpret: that is not understood either).
constexpr uint32_t MostLookupRewrites = 2;

// The method found in k cannot run: the send becomes a cannot-interpret send
// from k's superclass on, as for a class without a method dictionary, so
// the image hears of it and the method is neither cached nor run.
void refuseFoundMethod(oop &k) {
  if (sendSelector == splObj(SelectorCannotInterpret) || sendSelector == splObj(SelectorDoesNotUnderstand))
    fatalError("the method for cannotInterpret: or doesNotUnderstand: is not runnable");
  protect(k);
  buildMessage(k);
  k = unprotect();
  sendSelector = splObj(SelectorCannotInterpret);
}

// Searches the superclass chain from cls. The chain ends at nil, at anything
// that is not a class with a method dictionary field, or after
// DeepestClassChain classes; a class without a method dictionary turns the
// send into cannotInterpret: from its superclass on.
bool searchClassChain(oop cls) {
  uint32_t depth = 0;
  for (oop k = cls; k != nilOop && isPointerObjectWith(k, ClassMethodDictionary + 1) && depth < DeepestClassChain;
       depth++) {
    oop dictionary = fetchPointer(k, ClassMethodDictionary);
    if (dictionary == nilOop) {
      protect(k);
      buildMessage(k);
      k = unprotect();
      sendSelector = splObj(SelectorCannotInterpret);
    } else if (searchDictionary(dictionary, k)) {
      if (isRunnableMethod(foundMethod)) return true;
      refuseFoundMethod(k);
    }
    k = fetchPointer(k, ClassSuperclass);
  }
  return false;
}

}  // namespace

void lookupMethod(oop cls) {
  for (uint32_t rewrites = 0; !searchClassChain(cls); rewrites++) {
    if (sendSelector == splObj(SelectorDoesNotUnderstand) || rewrites == MostLookupRewrites)
      fatalError("Recursive not understood error encountered");
    protect(cls);
    buildMessage(cls);
    cls = unprotect();
    sendSelector = splObj(SelectorDoesNotUnderstand);
  }
}

void cacheLookup(oop cls) {
  lookupClass = cls;
  if (probeCache(sendSelector, cls)) return;
  if (compilerActive) callCompilerHook(HookCacheMiss);
  lookupMethod(cls);
  fillCache();
}

namespace {

// Answers a quick-return primitive over the receiver and arguments.
bool answerQuickly(int32_t index) {
  oop value;
  if (!quickReturnValue(longAt(vmSP - 4 * sendArgCount), static_cast<uint32_t>(index), value)) return false;
  vmSP -= 4 * sendArgCount;
  longAtPut(vmSP, value);
  return true;
}

}  // namespace

namespace {

// A method taking another argument count than the send would lay its frame
// over the wrong slots: the send becomes a cannot-interpret send of its
// Message from the same class.
void resendAsCannotInterpret() {
  if (sendSelector == splObj(SelectorCannotInterpret))
    fatalError("the method for cannotInterpret: does not take one argument");
  oop cls = lookupClass;
  protect(cls);
  buildMessage(cls);
  lookupClass = unprotect();
  sendSelector = splObj(SelectorCannotInterpret);
  sendFromLookupClass();
}

}  // namespace

void sendFromLookupClass() {
  cacheLookup(lookupClass);
  sendFoundMethod();
}

void sendThroughCacheEntry(uint32_t entry, oop cls) {
  lookupClass = sendReceiverClass = cls;
  foundMethod = sendCache[entry + CacheMethod];
  primIndex = static_cast<int32_t>(sendCache[entry + CachePrimitive]);
  sendFoundMethod();
}

void sendFoundMethod() {
  if (QuickReturn::holds(static_cast<uint32_t>(primIndex)) && answerQuickly(primIndex)) return;
  if (primIndex > 0 && dispatchPrimitive()) return;
  if (methodArgCount(foundMethod) != static_cast<uint32_t>(sendArgCount)) return resendAsCannotInterpret();
  activateMethod();
  // Other threads cannot touch the countdown; they raise a flag instead.
  if (--checkCountdown <= 0 || interruptCheckRequested()) interruptCheck();
}

void commonSend() {
  oop receiver = longAt(vmSP - 4 * sendArgCount);
  lookupClass = sendReceiverClass = classOf(receiver);
  sendFromLookupClass();
}
