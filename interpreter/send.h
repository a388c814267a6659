// Message sending: the method cache, lookup along the superclass chain, the
// does-not-understand and cannot-interpret rewrites, and activation.
#ifndef PLOVEX_SEND_H
#define PLOVEX_SEND_H

#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "interpreter/methodcheck.h"
#include "interpreter/quickreturns.h"

// Entries of 8 words at word offsets that are multiples of 8: word 1 the
// selector (0 = empty), 2 the class, 3 the method, 4 the primitive index, 5
// the activation tag.
enum CacheWord : uint32_t { CacheSelector = 1, CacheClass = 2, CacheMethod = 3, CachePrimitive = 4, CacheActivation = 5 };
constexpr uint32_t MethodCacheWords = 4096;
// The engine activates a cached method in place when its tag is the send's
// argument count plus one: a method without a primitive taking exactly the
// arguments of the send. A setter, whose whole code stores its argument
// into a field of the receiver and answers the receiver, is tagged
// SetterTag + the field: the engine stores without a frame. Any other entry
// is tagged 0.
constexpr uint32_t SetterTag = 0x100;
constexpr uint32_t NoSetterField = ~0u;
// The field a setter stores into, else NoSetterField.
uint32_t setterFieldOf(oop method);
inline uint32_t activationTagFor(oop method, int32_t primitive) {
  if (primitive != 0) return 0;
  uint32_t field = setterFieldOf(method);
  return field == NoSetterField ? headerArgCount(fetchPointer(method, 0)) + 1 : SetterTag + field;
}
extern uint32_t sendCache[MethodCacheWords];

// An entry for (selector, cls) lies at one of three offsets taken from their
// exclusive or h: probe i is at (h >> i) & 0xFF8.
constexpr uint32_t CacheProbes = 3;
inline uint32_t probeOffset(oop selector, oop cls, uint32_t probe) { return ((selector ^ cls) >> probe) & 0xFF8; }
inline void probeOffsets(oop selector, oop cls, uint32_t offsets[CacheProbes]) {
  for (uint32_t i = 0; i < CacheProbes; i++) offsets[i] = probeOffset(selector, cls, i);
}

// The offset of the entry for (selector, cls), or MethodCacheWords when
// there is none; a later probe is worked out only when the earlier missed.
PLOVEX_INLINE uint32_t cachedEntryFor(oop selector, oop cls) {
  for (uint32_t i = 0; i < CacheProbes; i++) {
    uint32_t e = probeOffset(selector, cls, i);
    if (sendCache[e + CacheSelector] == selector && sendCache[e + CacheClass] == cls) return e;
  }
  return MethodCacheWords;
}

// Whether obj has a field at index that the collector keeps up to date:
// not a SmallInteger or raw data, within its size and, for a stack chunk,
// within the live part. Most objects are small enough for the base header
// to tell at once.
PLOVEX_INLINE bool holdsLiveField(oop obj, uint32_t index) {
  if (isSmallInt(obj)) return false;
  uint32_t header = baseHeader(obj);
  if ((header & HeaderTypeMask) != HeaderFree && isPointerFormat((header >> FormatShift) & FormatMask) &&
      4 * index + 8 <= (header & SizeFieldMask) && !isStackChunkHeader(header))
    return true;
  return index < liveFieldCountWith(obj, header);
}

// What a quick-return primitive answers for receiver; false when the
// receiver has no such field, and the method then runs as written.
PLOVEX_INLINE bool quickReturnValue(oop receiver, uint32_t primitive, oop &value) {
  if (primitive >= QuickReturn::Fields) {
    uint32_t field = primitive - QuickReturn::Fields;
    if (!holdsLiveField(receiver, field)) return false;
    value = fetchPointer(receiver, field);
    return true;
  }
  switch (primitive) {
    case QuickReturn::Self: value = receiver; break;
    case QuickReturn::True: value = trueOop; break;
    case QuickReturn::False: value = falseOop; break;
    case QuickReturn::Nil: value = nilOop; break;
    default:
      value = smallIntFor(static_cast<int32_t>(primitive - QuickReturn::SmallConstants) + QuickReturn::LeastConstant);
  }
  return true;
}

// The numbered primitive that evaluates a closure with the send's arguments.
constexpr uint32_t ClosureValuePrimitive = 81;

// The block method of a closure taking argc arguments, or 0.
PLOVEX_INLINE oop closureMethodFor(oop closure, uint32_t argc) {
  if (isSmallInt(closure) || classOf(closure) != splObj(ClassClosure) || fieldCountOf(closure) <= ClosureMethod)
    return 0;
  oop method = fetchPointer(closure, ClosureMethod);
  if (!isVerifiedMethod(method) || methodArgCount(method) != argc) return 0;
  return method;
}

// The index cache of the at: and at:put: special sends: 16 entries of
// {object, indexable size, access code, fixed fields}; 0-7 for at:, 8-15 for
// at:put:, selected by bits 2-4 of the object's address.
extern uint32_t indexCache[16][4];

// Sends sendSelector with sendArgCount arguments to the receiver below them
// (registers in the globals): lookup through the cache, quick primitives,
// numbered primitives, else a new frame, counting down to the next interrupt
// check.
void commonSend();
// The same with lookupClass and sendReceiverClass already chosen.
void sendFromLookupClass();
// The same for a receiver of class cls whose cache entry the engine found.
void sendThroughCacheEntry(uint32_t entry, oop cls);
// The rest of a send once foundMethod and primIndex are set: a quick or
// numbered primitive, else a new frame.
void sendFoundMethod();
// Sets foundMethod and primIndex for (sendSelector, cls) through the cache.
void cacheLookup(oop cls);
void lookupMethod(oop cls);
void fillCache();
void flushCache();
void setCachedPrimitive(oop selector, oop cls, int32_t index);
// Replaces the arguments of the send on the stack by a Message.
void buildMessage(oop cls);

// A new frame for foundMethod over the receiver and arguments on the stack.
void activateMethod();
// Moves the current frame, with its stack, to the bottom of a fresh chunk,
// for a primitive that needs more room than the chunk has left; false when
// it would not fit.
bool moveTopFrameToFreshChunk();
// Frame exits: the value goes to the caller's result slot.
void returnFromFrame(oop value, bool keepResultSlot);
void nonLocalReturn(oop value);
// The current frame's context handle, made on first use.
oop contextOfCurrentFrame();
// Discards the active process's frames down to the target context's frame,
// which then answers value, or (target nil) to the nearest unwind-marked
// frame, which is told. False, changing nothing, unless process is the
// active process and target nil or a context of one of its frames.
bool unwindTo(oop process, oop value, oop target);

#endif
