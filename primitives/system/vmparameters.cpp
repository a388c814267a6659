// The object memory's statistics and tunables as the image sees them
// (primitive 254): all at once, one by one, or one set.
#include "interpreter/stackdepth.h"
#include "objectmemory/collector.h"
#include "primitives/system/systemrows.h"
#include "primitives/system/systemsupport.h"

namespace {

enum Access { ReadOnly, Settable, SettablePositive };

struct VmParameter {
  uint32_t (*read)();
  uint32_t *variable;  // what a setting changes; nullptr when read-only
  Access access;
  bool readableSingly;
};

uint32_t zero() { return 0; }

// Parameters 1-26, at index n - 1; 26 is the most stack chunks a process
// may hold (0: no limit).
const VmParameter Parameters[] = {
    {[] { return youngBase - heapBase; }, nullptr, ReadOnly, true},
    {[] { return freeChunk - heapBase; }, nullptr, ReadOnly, true},
    {[] { return spaceEnd - heapBase; }, nullptr, ReadOnly, true},
    {[] { return allocCount; }, nullptr, ReadOnly, true},
    {[] { return allocsPerYoungGC; }, &allocsPerYoungGC, Settable, true},
    {[] { return tenureThreshold; }, &tenureThreshold, Settable, true},
    {[] { return fullGCCount; }, nullptr, ReadOnly, true},
    {[] { return fullGCMs; }, nullptr, ReadOnly, true},
    {[] { return youngGCCount; }, nullptr, ReadOnly, true},
    {[] { return youngGCMs; }, nullptr, ReadOnly, true},
    {[] { return tenureCount; }, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {zero, nullptr, ReadOnly, true},
    {[] { return youngRootCount; }, nullptr, ReadOnly, true},
    {[] { return rootOverflowCount; }, nullptr, ReadOnly, true},
    {[] { return extraMemory; }, &extraMemory, Settable, true},
    {[] { return shrinkThreshold; }, &shrinkThreshold, SettablePositive, false},
    {[] { return growHeadroom; }, &growHeadroom, SettablePositive, false},
    {[] { return stackChunkLimit; }, &stackChunkLimit, Settable, true},
};

constexpr uint32_t ParameterCount = sizeof Parameters / sizeof Parameters[0];

// The parameter a SmallInteger names, or nullptr.
const VmParameter *parameterNamed(oop index) {
  if (!isSmallInt(index) || smallIntValue(index) < 1 || static_cast<uint32_t>(smallIntValue(index)) > ParameterCount)
    return nullptr;
  return &Parameters[smallIntValue(index) - 1];
}

// Every parameter is a count or a size: a negative value is refused.
bool isSettableTo(const VmParameter &parameter, int32_t value) {
  if (parameter.access == ReadOnly || value < 0) return false;
  return parameter.access == Settable || value > 0;
}

// Values are read before the Array is made, so that they describe the heap
// as it was when asked. The Array stays protected while large values are
// made.
void answerAllParameters() {
  uint32_t values[ParameterCount];
  for (uint32_t i = 0; i < ParameterCount; i++) values[i] = Parameters[i].read();
  oop array = allocate(splObj(ClassArray), ParameterCount);
  if (!isPointers(array) || fieldCountOf(array) != ParameterCount) return primFail();
  for (uint32_t i = 0; i < ParameterCount; i++) {
    protect(array);
    oop value = positive32BitIntegerFor(values[i]);
    array = unprotect();
    storePointer(array, i, value);
  }
  answer(array);
}

void answerOneParameter() {
  const VmParameter *parameter = parameterNamed(stackTop());
  if (!parameter || !parameter->readableSingly) return primFail();
  answer(positive32BitIntegerFor(parameter->read()));
}

void setOneParameter() {
  const VmParameter *parameter = parameterNamed(stackValue(1));
  oop value = stackTop();
  if (!parameter || !isSmallInt(value) || !isSettableTo(*parameter, smallIntValue(value))) return primFail();
  uint32_t old = parameter->read();
  *parameter->variable = static_cast<uint32_t>(smallIntValue(value));
  answer(positive32BitIntegerFor(old));
}

}  // namespace

void primitiveVMParameter() {
  switch (sendArgCount) {
    case 0:
      return answerAllParameters();
    case 1:
      return answerOneParameter();
    case 2:
      return setOneParameter();
    default:
      return primFail();
  }
}
