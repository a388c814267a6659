// Proxy slots that test a value's kind. They answer 1 or 0 and never fail;
// a SmallInteger is of no object format.
#include "plugins/proxyslots.h"
#include "plugins/proxysupport.h"
#include "primitives/routines.h"

namespace {

// The heap test comes first, so the format is read only from a real object. The test is a template
// argument, which lets each slot below be a single call.
template <bool (*Test)(uint32_t format)>
int32_t formatTest(ProxyOop value) {
  return isHeapObject(value) && Test(formatBitsOf(value)) ? 1 : 0;
}

// Has no upper bound, while wordOrByteFormat stops at FormatBytes + 3: a format above that answers
// 1 to proxyIsByteFormat and 0 to proxyIsWordOrByteFormat.
bool byteFormat(uint32_t f) { return f >= FormatBytes; }
// Takes in the word and byte formats as well as pointer formats with an indexable part.
bool indexableFormat(uint32_t f) { return f > FormatFixed; }
bool pointerFormat(uint32_t f) { return f <= FormatWeak; }
bool weakFormat(uint32_t f) { return f == FormatWeak; }
bool wordFormat(uint32_t f) { return f == FormatWords; }
bool wordOrByteFormat(uint32_t f) { return f == FormatWords || (f >= FormatBytes && f <= FormatBytes + 3); }

}  // namespace

int32_t proxyIsByteFormat(ProxyOop value) { return formatTest<byteFormat>(value); }
int32_t proxyIsIndexable(ProxyOop value) { return formatTest<indexableFormat>(value); }
int32_t proxyIsPointerFormat(ProxyOop value) { return formatTest<pointerFormat>(value); }
int32_t proxyIsWeakFormat(ProxyOop value) { return formatTest<weakFormat>(value); }
int32_t proxyIsWordFormat(ProxyOop value) { return formatTest<wordFormat>(value); }
int32_t proxyIsWordOrByteFormat(ProxyOop value) { return formatTest<wordOrByteFormat>(value); }
int32_t proxyIsFloat(ProxyOop value) { return isHeapObject(value) && isFloat(value) ? 1 : 0; }
int32_t proxyIsSmallInt(ProxyOop value) { return isSmallInt(value) ? 1 : 0; }
// Takes a plain C integer, not an oop, and tells whether it can be made a SmallInteger.
int32_t proxyFitsSmallInt(int32_t value) { return isIntegerValue(value) ? 1 : 0; }
