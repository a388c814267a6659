// Conversions between image numbers and machine values. A failed conversion
// clears primOk and answers 0; the caller decides when to stop.
#include <cstring>

#include "objectmemory/collector.h"
#include "objectmemory/floatobjects.h"
#include "primitives/primitives.h"

namespace {

// Converts between oops and machine integers or doubles. Integers up to SmallIntegerMax travel
// inside the oop, and larger 32-bit ones in a four-byte object, least significant byte first.
// Since 0 is also a valid answer, callers have to look at primOk to tell a failure apart.
bool isLargePositive4Bytes(oop value) {
  return classOf(value) == splObj(ClassLargePositiveInteger) && isBytes(value) && byteCountOf(value) == 4;
}

bool isFloatObject(oop value) {
  if (floatShapeCurrent() && hasFloatShape(value)) return true;
  return classOf(value) == splObj(ClassFloat) && !isPointers(value) && !isBytes(value) && fieldCountOf(value) == 2;
}

}  // namespace

uint32_t positive32BitValueOf(oop value) {
  if (isSmallInt(value)) {
    int32_t v = smallIntValue(value);
    // A negative SmallInteger leaves the branch here and reaches primFail below.
    if (v >= 0) return static_cast<uint32_t>(v);
  } else if (isLargePositive4Bytes(value)) {
    const uint8_t *b = firstByteOf(value);
    // Widening each byte first keeps the shift by 24 unsigned. Bytes 0, 0, 0, 128 give 2147483648.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  primFail();
  return 0;
}

oop positive32BitIntegerFor(uint32_t value) {
  if (value <= static_cast<uint32_t>(SmallIntegerMax)) return smallIntFor(static_cast<int32_t>(value));
  oop large = allocate(splObj(ClassLargePositiveInteger), 4);
  uint8_t *b = firstByteOf(large);
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(value >> (8 * i));
  return large;
}

// The two words hold the double's bits, most significant word first.
double floatValueOfObject(oop value) { return floatBitsOf(value); }

bool isFloat(oop value) { return !isSmallInt(value) && isFloatObject(value); }

double floatValueOf(oop value) {
  if (isSmallInt(value)) return static_cast<double>(smallIntValue(value));
  if (isFloatObject(value)) return floatValueOfObject(value);
  primFail();
  return 0.0;
}

oop floatObjectOf(double value) {
  if (floatShapeCurrent()) {
    oop made = newFloatInline(value);
    // An answer of 0 falls through to the two-word layout below.
    if (made != 0) return made;
  }
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  oop result = allocateSmall(splObj(ClassFloat), 12);
  // 1.0 has the bits 0x3FF0000000000000, so field 0 gets 0x3FF00000 and field 1 gets 0.
  storePointerUnchecked(result, 0, static_cast<uint32_t>(bits >> 32));
  storePointerUnchecked(result, 1, static_cast<uint32_t>(bits));
  return result;
}
