// Proxy slots that convert between oops and C values. Conversions into
// objects that need an allocation fail when the heap cannot hold it.
#include "plugins/proxyslots.h"
#include "plugins/proxysupport.h"
#include "primitives/routines.h"
#include "objectmemory/collector.h"

namespace {

// A 4-byte header followed by the 8 bytes of a double.
constexpr uint64_t FloatBytes = 12;
// A 4-byte header followed by four magnitude bytes.
constexpr uint64_t LargeWordBytes = 8;

// The lowest byte comes first, whatever the host's byte order: bytes 1, 2, 0, 0 give 1 + 2 * 256 =
// 513. The object must have four bytes, which isLargeWordOf establishes.
uint32_t magnitudeOf(oop large) {
  const uint8_t *b = firstByteOf(large);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The class must match exactly, and a large integer of any other length is refused even when its
// value would fit in 32 bits.
bool isLargeWordOf(oop value, uint32_t classIndex) {
  return isHeapObject(value) && isBytes(value) && byteCountOf(value) == 4 && classOf(value) == splObj(classIndex);
}

oop largeWordFor(uint32_t classIndex, uint32_t magnitude) {
  if (!roomForObject(LargeWordBytes)) return proxyFail();
  oop large = allocate(splObj(classIndex), 4);
  uint8_t *b = firstByteOf(large);
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(magnitude >> (8 * i));
  return large;
}

}  // namespace

// Anything but the two boolean objects fails the slot and also answers 0, so only the failure
// state tells it from false.
int32_t proxyBooleanOf(ProxyOop value) {
  if (value == trueOop) return 1;
  if (value != falseOop) proxyFail();
  return 0;
}

int32_t proxyCheckedSmallIntOf(ProxyOop value) {
  if (!isSmallInt(value)) return proxyFail<int32_t>();
  return smallIntValue(value);
}

ProxyOop proxyNewFloat(double value) {
  if (!roomForObject(FloatBytes)) return proxyFail();
  return floatObjectOf(value);
}

double proxyFloatOf(ProxyOop value) {
  if (!proxyIsFloat(value)) return proxyFail(0.0);
  return floatValueOfObject(value);
}

// The range is not tested here; a value that may not fit goes through proxySigned32ObjectFor,
// which makes a large integer when needed.
ProxyOop proxySmallIntFor(int32_t value) { return smallIntFor(value); }
int32_t proxySmallIntValueOf(ProxyOop value) { return smallIntValue(value); }

ProxyOop proxyUnsigned32ObjectFor(uint32_t value) {
  if (value <= static_cast<uint32_t>(SmallIntegerMax)) return smallIntFor(static_cast<int32_t>(value));
  return largeWordFor(ClassLargePositiveInteger, value);
}

// A negative SmallInteger fails, as does a LargeNegativeInteger, whose class does not match.
uint32_t proxyUnsigned32ValueOf(ProxyOop value) {
  if (isSmallInt(value)) {
    if (smallIntValue(value) < 0) return proxyFail();
    return static_cast<uint32_t>(smallIntValue(value));
  }
  if (!isLargeWordOf(value, ClassLargePositiveInteger)) return proxyFail();
  return magnitudeOf(value);
}

ProxyOop proxySigned32ObjectFor(int32_t value) {
  if (isIntegerValue(value)) return smallIntFor(value);
  // The magnitude of the most negative value is 2^31, which still fits.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The sign lives in the class alone; the bytes hold the magnitude. -2^31 is stored as 0x80000000
  // in a LargeNegativeInteger.
  return largeWordFor(value < 0 ? ClassLargeNegativeInteger : ClassLargePositiveInteger, magnitude);
}

// Magnitudes outside the 32-bit signed range fail instead of wrapping.
int32_t proxySigned32ValueOf(ProxyOop value) {
  if (isSmallInt(value)) return smallIntValue(value);
  if (isLargeWordOf(value, ClassLargePositiveInteger)) {
    uint32_t magnitude = magnitudeOf(value);
    if (magnitude > 0x7FFFFFFFu) return proxyFail<int32_t>();
    return static_cast<int32_t>(magnitude);
  }
  if (isLargeWordOf(value, ClassLargeNegativeInteger)) {
    uint32_t magnitude = magnitudeOf(value);
    // One more than the positive limit is allowed, because -2^31 is a valid result.
    if (magnitude > 0x80000000u) return proxyFail<int32_t>();
    // Negated while unsigned, as 2^31 has no positive int32_t form: 0u - 0x80000000 is 0x80000000
    // again, the bit pattern of -2^31.
    return static_cast<int32_t>(0u - magnitude);
  }
  return proxyFail<int32_t>();
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t proxyByteSwap32(uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xFF00) | ((word << 8) & 0xFF0000) | (word << 24);
}
