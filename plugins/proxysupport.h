// Checks the proxy's slots share: what a plugin hands in is checked before
// it is read, and a slot that cannot do its work fails (the primitive flag
// cleared) with a neutral answer.
#ifndef PLOVEX_PROXYSUPPORT_H
#define PLOVEX_PROXYSUPPORT_H

#include <cstdint>

#include "interpreter/stack.h"
#include "objectmemory/objectchecks.h"
#include "plugins/interpreterproxy.h"

// Clears the primitive flag and answers the neutral value.
template <typename T = uint32_t>
T proxyFail(T neutral = T()) {
  primOk = 0;
  return neutral;
}

inline bool hasField(oop object, int32_t index) {
  return isHeapObject(object) && index >= 0 && static_cast<uint32_t>(index) < fieldCountOf(object);
}
inline bool isWordOrBytes(oop object) { return isWords(object) || isBytes(object); }

// A compiled method: header, bytecodes, one more word, then the literals.
bool isMethodObject(oop value);
// The free chunk can take an object of that many bytes (headers included)
// after collecting or growing if needed. May move objects.
bool roomForObject(uint64_t bytes);

// The interpreter's live stack top, written into the running chunk so that
// its slots can be counted.
void noteRunningStackTop(oop object);

// Slots shared between the slot groups.
void *proxyDataPointerOf(ProxyOop object);
double proxyFloatOf(ProxyOop value);
int32_t proxyIsFloat(ProxyOop value);
ProxyOop proxyNewFloat(double value);

#endif
