// Vertex transformation in double: eye positions, raster positions, normals,
// products and inverses of 4x4 matrices.
#include <cmath>
#include <utility>

#include "tests/render3dmodel/reference/model.h"

namespace render3dmodel {

// Carries a vertex from model space to undivided clip coordinates and supplies the matrix algebra
// for it. transformVertex overwrites the normal and position with their eye-space values, then
// multiplies the new position by the projection. Element (i, j) of a matrix is at 4 * i + j
// throughout, and the functions share no state.
Vec4 multiply(const Matrix &m, const Vec4 &v) {
  Vec4 out{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) out[i] += m[4 * i + j] * v[j];
  return out;
}

bool isIdentity3x3(const Matrix &m) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      if (m[4 * i + j] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

// Identity as the module classifies it: last row (0, 0, 0, 1), no
// translation, upper 3x3 the identity.
bool isIdentity(const Matrix &m) {
  return m[12] == 0 && m[13] == 0 && m[14] == 0 && m[15] == 1 && m[3] == 0 && m[7] == 0 && m[11] == 0 &&
         isIdentity3x3(m);
}

double determinant3x3(const Matrix &m) {
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
         m[2] * (m[4] * m[9] - m[5] * m[8]);
}

Vec3 eyePosition(const Matrix &modelView, const Vec3 &p) {
  Vec4 e = multiply(modelView, {p[0], p[1], p[2], 1});
  if (e[3] == 0) return {0, 0, 0};  // the factor 1 / w' taken as 0
  if (e[3] != 1) return {e[0] / e[3], e[1] / e[3], e[2] / e[3]};
  return {e[0], e[1], e[2]};
}

// Uses the upper 3x3 as it is, so translation has no effect on a normal. ByDeterminant
// renormalises only outside 0.99..1.01: a uniform scale of 2 has determinant 8 and is
// renormalised, a rotation keeps its 1 and is not, while a mirror's -1 is.
Vec3 transformNormal(const Matrix &modelView, const Vec3 &n, Rescale rescale) {
  Vec3 out{};
  for (int i = 0; i < 3; i++) out[i] = modelView[4 * i] * n[0] + modelView[4 * i + 1] * n[1] + modelView[4 * i + 2] * n[2];
  bool renormalise = rescale == Rescale::Always;
  if (rescale == Rescale::ByDeterminant && !isIdentity(modelView)) {
    double det = determinant3x3(modelView);
    renormalise = det < 0.99 || det > 1.01;
  }
  if (!renormalise) return out;
  double square = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
  // Too short to have a usable direction; returning zero avoids dividing by almost nothing.
  if (square < 1e-20) return {0, 0, 0};
  double length = std::sqrt(square);
  return {out[0] / length, out[1] / length, out[2] / length};
}

// Works in place, so a second call would transform the vertex again. It leaves clipFlags alone;
// they have to be computed from raster afterwards.
void transformVertex(Vertex &v, const Matrix &modelView, const Matrix &projection, bool normals) {
  if (normals) v.normal = transformNormal(modelView, v.normal, Rescale::ByDeterminant);
  v.position = eyePosition(modelView, v.position);
  v.raster = multiply(projection, {v.position[0], v.position[1], v.position[2], 1});
}

// With column vectors the result applies b first, then a.
Matrix product(const Matrix &a, const Matrix &b) {
  Matrix out{};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) out[4 * i + j] += a[4 * i + k] * b[4 * k + j];
  return out;
}

// Gauss-Jordan elimination with partial pivoting.
bool invert(const Matrix &m, Matrix *out) {
  // Left half m, right half the identity; the row steps that turn the left into the identity turn
  // the right into the inverse.
  double a[4][8];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 8; j++) a[i][j] = j < 4 ? m[4 * i + j] : (j - 4 == i ? 1 : 0);
  for (int col = 0; col < 4; col++) {
    int pivot = col;
    for (int r = col + 1; r < 4; r++)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    // The largest remaining entry is practically zero, so the matrix counts as singular; *out is
    // still untouched.
    if (std::fabs(a[pivot][col]) < 1e-12) return false;
    std::swap(a[pivot], a[col]);
    // Copied first, since the loop overwrites a[col][col] while dividing by it.
    double p = a[col][col];
    for (double &x : a[col]) x /= p;
    for (int r = 0; r < 4; r++) {
      if (r == col) continue;
      double f = a[r][col];
      for (int j = 0; j < 8; j++) a[r][j] -= f * a[col][j];
    }
  }
  // Written only now, from the working copy, so out may point at m itself.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) (*out)[4 * i + j] = a[i][j + 4];
  return true;
}

}  // namespace render3dmodel
