// Element-wise and scalar arithmetic, in place on the receiver. Every check
// comes before the first store, so a failure changes nothing.
#include <cstring>

#include "plugins/ZarovAzudaVezadu/floatarray.h"

namespace {

const InterpreterProxy &vm() { return *floatArrayProxy; }

// A sum, difference, product or quotient of two floats formed in double and
// rounded to float is the float operation's own result (double has more
// than twice float's precision plus two bits), so two float operands use
// single-precision arithmetic, several lanes to a vector.
enum class Op { Add, Sub, Mul, Div };

#define EACH_ELEMENT(op, expression)                                  \
  switch (op) {                                                       \
    case Op::Add: for (int32_t i = 0; i < n; i++) expression(+); break; \
    case Op::Sub: for (int32_t i = 0; i < n; i++) expression(-); break; \
    case Op::Mul: for (int32_t i = 0; i < n; i++) expression(*); break; \
    case Op::Div: for (int32_t i = 0; i < n; i++) expression(/); break; \
  }
#define WITH_ARRAY(o) r[i] = r[i] o a[i]
#define WITH_FLOAT(o) r[i] = r[i] o s
#define WITH_DOUBLE(o) r[i] = static_cast<float>(static_cast<double>(r[i]) o s)

WIDE_FLOAT_LOOPS void combineArrays(Op op, float *r, const float *a, int32_t n) { EACH_ELEMENT(op, WITH_ARRAY) }
WIDE_FLOAT_LOOPS void combineFloat(Op op, float *r, float s, int32_t n) { EACH_ELEMENT(op, WITH_FLOAT) }
WIDE_FLOAT_LOOPS void combineDouble(Op op, float *r, double s, int32_t n) { EACH_ELEMENT(op, WITH_DOUBLE) }

#undef EACH_ELEMENT
#undef WITH_ARRAY
#undef WITH_FLOAT
#undef WITH_DOUBLE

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

void withFloatArray(Op op) {
  FloatWords r, a;
  if (!operandsOf(&r, &a)) return;
  if (op == Op::Div && holdsPositiveZero(a)) return vm().primFail();
  combineArrays(op, r.elements, a.elements, r.size);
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

// A scalar that a float holds exactly is a float operand like any other.
void scaleBy(Op op, const FloatWords &r, double s) {
  float single = static_cast<float>(s);
  if (static_cast<double>(single) == s) combineFloat(op, r.elements, single, r.size);
  else combineDouble(op, r.elements, s, r.size);
}

void withScalar(Op op) {
  FloatWords r;
  double s;
  if (!scalarOperandsOf(&r, &s)) return;
  scaleBy(op, r, s);
  vm().stackDrop(1);
}

}  // namespace

void floatArrayAddFloatArray() { withFloatArray(Op::Add); }
void floatArraySubFloatArray() { withFloatArray(Op::Sub); }
void floatArrayMulFloatArray() { withFloatArray(Op::Mul); }
void floatArrayDivFloatArray() { withFloatArray(Op::Div); }

void floatArrayAddScalar() { withScalar(Op::Add); }
void floatArraySubScalar() { withScalar(Op::Sub); }
void floatArrayMulScalar() { withScalar(Op::Mul); }

// One reciprocal, then products: the image's fallback divides the same way.
void floatArrayDivScalar() {
  FloatWords r;
  double s;
  if (!scalarOperandsOf(&r, &s)) return;
  if (s == 0.0) return vm().primFail();
  scaleBy(Op::Mul, r, 1.0 / s);
  vm().stackDrop(1);
}
