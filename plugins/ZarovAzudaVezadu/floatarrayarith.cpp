// Element-wise and scalar arithmetic, in place on the receiver. Every check
// comes before the first store, so a failure changes nothing.
#include <cstring>

#include "plugins/ZarovAzudaVezadu/floatarray.h"

namespace {

const InterpreterProxy &vm() { return *floatArrayProxy; }

struct Add {
  static double apply(double a, double b) { return a + b; }
};
struct Sub {
  static double apply(double a, double b) { return a - b; }
};
struct Mul {
  static double apply(double a, double b) { return a * b; }
};
struct Div {
  static double apply(double a, double b) { return a / b; }
};

// The receiver and its FloatArray argument of the same size.
bool operandsOf(FloatWords *receiver, FloatWords *argument) {
  if (!argumentCountIs(vm(), 1)) return false;
  if (floatWordsOf(vm(), vm().stackAt(1), receiver) && floatWordsOf(vm(), vm().stackAt(0), argument) &&
      receiver->size == argument->size)
    return true;
  vm().primFail();
  return false;
}

// Only +0.0 divides by zero here: a -0.0 divisor gives infinities of the
// opposite sign, as the image's own arithmetic would.
bool holdsPositiveZero(const FloatWords &a) {
  for (int32_t i = 0; i < a.size; i++) {
    uint32_t bits;
    std::memcpy(&bits, &a.elements[i], sizeof bits);
    if (bits == 0) return true;
  }
  return false;
}

template <typename Op>
void withFloatArray(bool refuseZero = false) {
  FloatWords r, a;
  if (!operandsOf(&r, &a)) return;
  if (refuseZero && holdsPositiveZero(a)) return vm().primFail();
  float *re = r.elements;
  const float *ae = a.elements;
  for (int32_t i = 0; i < r.size; i++) re[i] = static_cast<float>(Op::apply(re[i], ae[i]));
  vm().stackDrop(1);
}

// The receiver and a Float scalar.
bool scalarOperandsOf(FloatWords *receiver, double *scalar) {
  if (!argumentCountIs(vm(), 1)) return false;
  ProxyOop value = vm().stackAt(0);
  if (floatWordsOf(vm(), vm().stackAt(1), receiver) && vm().isFloat(value)) {
    *scalar = vm().floatOf(value);
    if (!vm().primFailed()) return true;
  }
  vm().primFail();
  return false;
}

template <typename Op>
void scaleBy(const FloatWords &r, double s) {
  float *re = r.elements;
  for (int32_t i = 0; i < r.size; i++) re[i] = static_cast<float>(Op::apply(re[i], s));
}

template <typename Op>
void withScalar() {
  FloatWords r;
  double s;
  if (!scalarOperandsOf(&r, &s)) return;
  scaleBy<Op>(r, s);
  vm().stackDrop(1);
}

}  // namespace

void floatArrayAddFloatArray() { withFloatArray<Add>(); }
void floatArraySubFloatArray() { withFloatArray<Sub>(); }
void floatArrayMulFloatArray() { withFloatArray<Mul>(); }
void floatArrayDivFloatArray() { withFloatArray<Div>(true); }

void floatArrayAddScalar() { withScalar<Add>(); }
void floatArraySubScalar() { withScalar<Sub>(); }
void floatArrayMulScalar() { withScalar<Mul>(); }

// One reciprocal, then products: the image's fallback divides the same way.
void floatArrayDivScalar() {
  FloatWords r;
  double s;
  if (!scalarOperandsOf(&r, &s)) return;
  if (s == 0.0) return vm().primFail();
  scaleBy<Mul>(r, 1.0 / s);
  vm().stackDrop(1);
}
