// Element access, dot product, equality and hash.
#include <cstring>

#include "plugins/ZarovAzudaVezadu/floatarray.h"

namespace {

// Reads and writes single elements, and reduces whole arrays to a sum of products, a truth value
// or a hash. Each primitive checks its argument count, turns stack values into FloatWords,
// computes, and pops the receiver and arguments for the answer as its last step, so a failing path
// returns before that pop. The proxy must be set before any of them runs, since vm() dereferences
// the pointer.
const InterpreterProxy &vm() { return *floatArrayProxy; }

// The receiver and the SmallInteger index below the top `depth` values,
// checked against the size.
bool elementOf(int32_t depth, FloatWords *receiver, int32_t *index) {
  // With depth 0 the index is on top and the receiver just below it; floatArrayAtPut passes 1
  // because the new value lies above both.
  ProxyOop i = vm().stackAt(depth);
  if (floatWordsOf(vm(), vm().stackAt(depth + 1), receiver) && vm().isSmallInt(i)) {
    *index = vm().smallIntValueOf(i);
    if (*index >= 1 && *index <= receiver->size) return true;
  }
  vm().primFail();
  return false;
}

bool pairOf(FloatWords *receiver, FloatWords *argument) {
  if (!argumentCountIs(vm(), 1)) return false;
  if (floatWordsOf(vm(), vm().stackAt(1), receiver) && floatWordsOf(vm(), vm().stackAt(0), argument)) return true;
  vm().primFail();
  return false;
}

}  // namespace

void floatArrayAt() {
  FloatWords r;
  int32_t index;
  if (!argumentCountIs(vm(), 1) || !elementOf(0, &r, &index)) return;
  ProxyOop value = vm().newFloat(r.elements[index - 1]);
  if (vm().primFailed()) return;
  vm().stackDropThenPush(2, value);
}

void floatArrayAtPut() {
  FloatWords r;
  int32_t index;
  double value;
  if (!argumentCountIs(vm(), 2) || !elementOf(1, &r, &index)) return;
  ProxyOop given = vm().stackAt(0);
  if (!numberOf(vm(), given, &value)) return vm().primFail();
  r.elements[index - 1] = static_cast<float>(value);
  // The answer is the object that was passed in, not the value as rounded for the store.
  vm().stackDropThenPush(3, given);
}

// Each product of two floats is exact in double; the sum runs in order.
void floatArrayDotProduct() {
  FloatWords r, a;
  if (!pairOf(&r, &a)) return;
  if (r.size != a.size) return vm().primFail();
  double sum = 0.0;
  for (int32_t i = 0; i < r.size; i++) sum += static_cast<double>(r.elements[i]) * a.elements[i];
  ProxyOop answer = vm().newFloat(sum);
  if (vm().primFailed()) return;
  vm().stackDropThenPush(2, answer);
}

// Compared as floats: 0.0 = -0.0, and a NaN equals nothing.
void floatArrayEqual() {
  FloatWords r, a;
  if (!pairOf(&r, &a)) return;
  bool equal = r.size == a.size;
  for (int32_t i = 0; equal && i < r.size; i++) equal = r.elements[i] == a.elements[i];
  vm().stackDropThenPush(2, equal ? vm().trueValue() : vm().falseValue());
}

void floatArrayHash() {
  FloatWords r;
  if (!argumentCountIs(vm(), 0)) return;
  if (!floatWordsOf(vm(), vm().stackAt(0), &r)) return vm().primFail();
  uint32_t sum = 0;
  for (int32_t i = 0; i < r.size; i++) {
    uint32_t bits;
    std::memcpy(&bits, &r.elements[i], sizeof bits);
    sum += bits;
  }
  // The sum wraps at 32 bits and the mask keeps the low 29, so the result is never negative: a
  // lone 1.0, bits 0x3F800000, gives 0x1F800000. Sign bits drop out, so 0.0 and -0.0, which
  // compare equal, also hash alike.
  vm().stackDropThenPush(1, vm().smallIntFor(static_cast<int32_t>(sum & 0x1FFFFFFFu)));
}
