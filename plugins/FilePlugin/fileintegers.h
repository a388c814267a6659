// Unsigned integers of up to 64 bits between the image and the module:
// SmallIntegers, else LargePositiveIntegers of the fewest bytes.
#ifndef PLOVEX_FILEINTEGERS_H
#define PLOVEX_FILEINTEGERS_H

#include <cstdint>

#include "plugins/interpreterproxy.h"

// A new object (may move objects); fails the primitive when there is no room.
ProxyOop fileUnsignedObject(uint64_t value);
// False for negatives, other kinds and values over 64 bits.
bool fileUnsignedValueOf(ProxyOop value, uint64_t *out);

#endif
