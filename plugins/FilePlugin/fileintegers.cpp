/*
 * Converts unsigned values to image integers and back, with the bytes of large ones stored least
 * significant first. Both directions go through fileProxy, which must be set beforehand.
 */
#include "plugins/FilePlugin/fileintegers.h"

#include "plugins/FilePlugin/filemodule.h"

namespace {

constexpr int32_t MaxBytes = 8;

int32_t bytesFor(uint64_t value) {
  int32_t count = 0;
  while (value) count++, value >>= 8;
  return count;
}

}  // namespace

ProxyOop fileUnsignedObject(uint64_t value) {
  const InterpreterProxy &p = *fileProxy;
  if (value <= UINT32_MAX) return p.unsigned32ObjectFor(static_cast<uint32_t>(value));
  int32_t count = bytesFor(value);
  ProxyOop large = p.instantiateClassSized(p.largePositiveIntegerClass(), count);
  if (p.primFailed()) return 0;
  uint8_t *bytes = static_cast<uint8_t *>(p.indexedFieldsPointerOf(large));
  // The lowest byte goes first: 4294967296 takes five bytes, 0 0 0 0 1.
  for (int32_t i = 0; i < count; i++) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return large;
}

bool fileUnsignedValueOf(ProxyOop value, uint64_t *out) {
  const InterpreterProxy &p = *fileProxy;
  if (p.isSmallInt(value)) {
    int32_t small = p.smallIntValueOf(value);
    if (small < 0) return false;
    *out = static_cast<uint64_t>(small);
    return true;
  }
  // The format is checked as well as the class, since the loop below reads single bytes.
  if (p.classOf(value) != p.largePositiveIntegerClass() || !p.isWordOrByteFormat(value) || p.isWordFormat(value))
    return false;
  int32_t count = p.slotCountOf(value);
  if (count < 0) return false;
  const uint8_t *bytes = static_cast<const uint8_t *>(p.indexedFieldsPointerOf(value));
  uint64_t result = 0;
  for (int32_t i = 0; i < count; i++) {
    // Zero bytes are skipped before the width test, so ten bytes with the top two zero still pass,
    // while a nonzero ninth byte is refused.
    if (bytes[i] == 0) continue;
    if (i >= MaxBytes) return false;
    result |= uint64_t(bytes[i]) << (8 * i);
  }
  *out = result;
  return true;
}
