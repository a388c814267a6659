// The external primitive table that number 117 fills: the functions found
// by name, in the order they were first called. A method's external-call
// record {module name, function name, 0, index} keeps the 1-based index
// (0: not looked up yet, -1: known missing).
#ifndef PLOVEX_EXTERNALCALL_H
#define PLOVEX_EXTERNALCALL_H

#include <cstdint>

#include "primitives/namedfunctions.h"

constexpr uint32_t ExternalPrimitiveCapacity = 4096;
constexpr uint32_t ExternalCallRecordSize = 4;
enum ExternalCallRecordField : uint32_t {
  RecordModuleName = 0,
  RecordFunctionName = 1,
  RecordLookupFlag = 2,
  RecordIndex = 3,
};
// Longer names find nothing.
constexpr uint32_t MaxExternalNameLength = 255;

// Entry index (0-based) of the table; null when empty.
NamedFunction externalPrimitiveAt(uint32_t index);

#endif
