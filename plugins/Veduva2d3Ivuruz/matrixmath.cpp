// The matrix arithmetic in double, the same on every target.
#include "plugins/Veduva2d3Ivuruz/matrix.h"

Matrix matrixFrom(const float *e) { return {e[0], e[1], e[2], e[3], e[4], e[5]}; }

Matrix composed(const Matrix &r, const Matrix &s) {
  return {r.a11 * s.a11 + r.a12 * s.a21, r.a11 * s.a12 + r.a12 * s.a22, r.a11 * s.a13 + r.a12 * s.a23 + r.a13,
          r.a21 * s.a11 + r.a22 * s.a21, r.a21 * s.a12 + r.a22 * s.a22, r.a21 * s.a13 + r.a22 * s.a23 + r.a23};
}

PointD transformed(const Matrix &m, PointD p) {
  return {m.a11 * p.x + m.a12 * p.y + m.a13, m.a21 * p.x + m.a22 * p.y + m.a23};
}

bool inverted(const Matrix &m, PointD p, PointD *out) {
  double det = m.a11 * m.a22 - m.a12 * m.a21;
  if (det == 0.0) return false;
  double dx = p.x - m.a13, dy = p.y - m.a23;
  *out = {(m.a22 * dx - m.a12 * dy) / det, (m.a11 * dy - m.a21 * dx) / det};
  return true;
}

// The range test is on the double, before any conversion: NaN and values
// outside int32 never reach the cast.
bool roundedToSmallInt(double r, int32_t *out) {
  double shifted = r + 0.5;
  if (!(shifted > -1073741825.0 && shifted < 1073741824.0)) return false;
  *out = static_cast<int32_t>(shifted);
  return true;
}
