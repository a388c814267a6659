// The matrix primitives: every operand is checked and every result computed
// before the first store or allocation, so a failure changes nothing.
#include <algorithm>

#include "plugins/Veduva2d3Ivuruz/matrix.h"

namespace {

const InterpreterProxy &vm() { return *matrixProxy; }

bool matrixAt(int32_t depth, FloatWords *out) {
  return floatWordsOf(vm(), vm().stackAt(depth), out) && out->size == 6;
}

// A Point whose coordinates are SmallIntegers or Floats.
bool pointOf(ProxyOop p, PointD *out) {
  if (vm().isSmallInt(p) || vm().classOf(p) != vm().pointClass() || vm().slotCountOf(p) < 2) return false;
  return numberOf(vm(), vm().fieldAt(0, p), &out->x) && numberOf(vm(), vm().fieldAt(1, p), &out->y);
}

struct IntPoint {
  int32_t x, y;
};

bool rounded(PointD p, IntPoint *out) { return roundedToSmallInt(p.x, &out->x) && roundedToSmallInt(p.y, &out->y); }

// The receiver matrix and one Point argument mapped one way or the other.
template <bool Inverse>
bool mappedPoint(const Matrix &m, PointD p, IntPoint *out) {
  PointD q;
  if (Inverse) {
    if (!inverted(m, p, &q)) return false;
  } else {
    q = transformed(m, p);
  }
  return rounded(q, out);
}

template <bool Inverse>
void mapPoint() {
  FloatWords m;
  PointD p;
  IntPoint q;
  if (!argumentCountIs(vm(), 1)) return;
  if (!matrixAt(1, &m) || !pointOf(vm().stackAt(0), &p) || !mappedPoint<Inverse>(matrixFrom(m.elements), p, &q))
    return vm().primFail();
  ProxyOop answer = vm().newPoint(q.x, q.y);
  if (vm().primFailed()) return;
  vm().stackDropThenPush(2, answer);
}

// A rectangle: a pointers object of exactly two Points.
bool rectangleOf(ProxyOop r, PointD *origin, PointD *corner) {
  if (!vm().isPointerFormat(r) || vm().slotCountOf(r) != 2) return false;
  return pointOf(vm().fieldAt(0, r), origin) && pointOf(vm().fieldAt(1, r), corner);
}

// The integer bounding box of the four mapped corners. Rounding is
// monotonic, so rounding every corner first gives the same box and fails
// exactly when a rounded extreme would.
template <bool Inverse>
bool mappedBox(const Matrix &m, PointD origin, PointD corner, IntPoint *low, IntPoint *high) {
  const PointD corners[4] = {origin, corner, {corner.x, origin.y}, {origin.x, corner.y}};
  for (int i = 0; i < 4; i++) {
    IntPoint q;
    if (!mappedPoint<Inverse>(m, corners[i], &q)) return false;
    *low = i == 0 ? q : IntPoint{std::min(low->x, q.x), std::min(low->y, q.y)};
    *high = i == 0 ? q : IntPoint{std::max(high->x, q.x), std::max(high->y, q.y)};
  }
  return true;
}

// Both Points are made before the destination changes; it and the first
// Point are held across the allocations.
void storeBox(ProxyOop destination, IntPoint low, IntPoint high) {
  vm().remapPush(destination);
  ProxyOop origin = vm().newPoint(low.x, low.y);
  vm().remapPush(origin);
  ProxyOop corner = vm().newPoint(high.x, high.y);
  origin = vm().remapPop();
  destination = vm().remapPop();
  if (vm().primFailed()) return;
  vm().storeField(0, destination, origin);
  vm().storeField(1, destination, corner);
  vm().stackDropThenPush(3, destination);
}

template <bool Inverse>
void mapRectangle() {
  FloatWords m;
  PointD origin, corner;
  IntPoint low, high;
  if (!argumentCountIs(vm(), 2)) return;
  ProxyOop source = vm().stackAt(1), destination = vm().stackAt(0);
  if (!matrixAt(2, &m) || !rectangleOf(source, &origin, &corner) || vm().isSmallInt(destination) ||
      !vm().isPointerFormat(destination) || vm().slotCountOf(destination) != 2 ||
      vm().classOf(source) != vm().classOf(destination) ||
      !mappedBox<Inverse>(matrixFrom(m.elements), origin, corner, &low, &high))
    return vm().primFail();
  storeBox(destination, low, high);
}

void answerBoolean(bool value) {
  vm().stackDropThenPush(vm().currentArgCount() + 1, value ? vm().trueValue() : vm().falseValue());
}

}  // namespace

void matrixTransformPoint() { mapPoint<false>(); }
void matrixInvertPoint() { mapPoint<true>(); }
void matrixTransformRectInto() { mapRectangle<false>(); }
void matrixInvertRectInto() { mapRectangle<true>(); }

// The product is formed whole before it is stored, so the result may be
// either operand.
void matrixComposeMatrix() {
  FloatWords r, s, out;
  if (!argumentCountIs(vm(), 2)) return;
  if (!matrixAt(2, &r) || !matrixAt(1, &s) || !matrixAt(0, &out)) return vm().primFail();
  Matrix c = composed(matrixFrom(r.elements), matrixFrom(s.elements));
  const double values[6] = {c.a11, c.a12, c.a13, c.a21, c.a22, c.a23};
  for (int i = 0; i < 6; i++) out.elements[i] = static_cast<float>(values[i]);
  vm().stackDropThenPush(3, vm().stackAt(0));
}

void matrixIsIdentity() {
  FloatWords m;
  if (!argumentCountIs(vm(), 0)) return;
  if (!matrixAt(0, &m)) return vm().primFail();
  const float *e = m.elements;
  answerBoolean(e[0] == 1.0f && e[1] == 0.0f && e[2] == 0.0f && e[3] == 0.0f && e[4] == 1.0f && e[5] == 0.0f);
}

void matrixIsPureTranslation() {
  FloatWords m;
  if (!argumentCountIs(vm(), 0)) return;
  if (!matrixAt(0, &m)) return vm().primFail();
  const float *e = m.elements;
  answerBoolean(e[0] == 1.0f && e[1] == 0.0f && e[3] == 0.0f && e[4] == 1.0f);
}
