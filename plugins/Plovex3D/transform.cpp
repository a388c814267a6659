// Vertices and matrices: 4x4 row-major float matrices applied to column
// vectors in double precision, products and in-place inversion.
#include <cmath>

#include "plugins/Plovex3D/render3d.h"

namespace render3d {

namespace {

const int32_t TransformNormals = 0x10;

struct Matrix4 {
  double m[16];
};

Matrix4 matrixFrom(const float *e) {
  Matrix4 r;
  for (int i = 0; i < 16; i++) r.m[i] = e[i];
  return r;
}

bool matrixArgument(ProxyOop object, Matrix4 *out, Words *words = nullptr) {
  Words w;
  if (!wordsSized(object, 16, &w)) return false;
  *out = matrixFrom(w.floats());
  if (words) *words = w;
  return true;
}

// An identity upper 3x3 with no translation and an affine last row; only
// such a matrix skips renormalising normals.
bool isIdentity(const Matrix4 &a) {
  static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; i++)
    if (a.m[i] != identity[i]) return false;
  return true;
}

double determinant3(const Matrix4 &a) {
  const double *m = a.m;
  return m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) + m[2] * (m[4] * m[9] - m[5] * m[8]);
}

enum class Rescale { Never, Always, ByDeterminant };

void transformNormal(const Matrix4 &a, float *n, Rescale rescale) {
  const double *m = a.m;
  double x = n[0], y = n[1], z = n[2];
  double nx = m[0] * x + m[1] * y + m[2] * z, ny = m[4] * x + m[5] * y + m[6] * z, nz = m[8] * x + m[9] * y + m[10] * z;
  bool renormalise = rescale == Rescale::Always;
  if (rescale == Rescale::ByDeterminant && !isIdentity(a)) {
    double det = determinant3(a);
    renormalise = !(det >= 0.99 && det <= 1.01);
  }
  if (renormalise) {
    double length2 = nx * nx + ny * ny + nz * nz;
    double scale = length2 < 1e-20 ? 0.0 : 1.0 / std::sqrt(length2);
    nx *= scale, ny *= scale, nz *= scale;
  }
  n[0] = static_cast<float>(nx), n[1] = static_cast<float>(ny), n[2] = static_cast<float>(nz);
}

void product(const Matrix4 &a, const double *v, double *out) {
  for (int i = 0; i < 4; i++)
    out[i] = a.m[4 * i] * v[0] + a.m[4 * i + 1] * v[1] + a.m[4 * i + 2] * v[2] + a.m[4 * i + 3] * v[3];
}

// The eye position M (x, y, z, 1), divided by w' unless w' is 1 or 0. A point with w' = 0 lies at
// infinity: it keeps its direction undivided rather than collapsing onto the eye.
void transformPosition(const Matrix4 &a, float *p, double *eye) {
  double v[4] = {p[0], p[1], p[2], 1.0}, r[4];
  product(a, v, r);
  double scale = r[3] == 1.0 || r[3] == 0.0 ? 1.0 : 1.0 / r[3];
  for (int k = 0; k < 3; k++) eye[k] = r[k] * scale, p[k] = static_cast<float>(eye[k]);
}

void transformRaster(const Matrix4 &a, const double *eye, float *raster) {
  double v[4] = {eye[0], eye[1], eye[2], 1.0}, r[4];
  product(a, v, r);
  for (int k = 0; k < 4; k++) raster[k] = static_cast<float>(r[k]);
}

bool rescaleArgument(ProxyOop value, Rescale *out) {
  if (value == vm3d().trueValue()) return *out = Rescale::Always, true;
  if (value == vm3d().falseValue()) return *out = Rescale::Never, true;
  if (value == vm3d().nilValue()) return *out = Rescale::ByDeterminant, true;
  return false;
}

// The receiver is a 16-word matrix, inverted by Householder QR. False when
// singular; the words are then unchanged.
bool householderInverse(const float *e, double *inverse) {
  double a[4][4], q[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) a[i][j] = e[4 * i + j], q[i][j] = i == j;
  for (int j = 0; j < 4; j++) {
    double sigma = 0;
    for (int i = j; i < 4; i++) sigma += a[i][j] * a[i][j];
    if (!(sigma >= 1e-10)) return false;
    double s = std::sqrt(sigma), alpha = a[j][j] > 0 ? -s : s;
    double v[4] = {0, 0, 0, 0};
    for (int i = j; i < 4; i++) v[i] = a[i][j];
    v[j] -= alpha;
    double vv = 0;
    for (int i = j; i < 4; i++) vv += v[i] * v[i];
    if (vv == 0) continue;
    // Reflect the remaining columns of a and every column of q (q becomes Q transposed).
    for (int c = 0; c < 4; c++) {
      double da = 0, dq = 0;
      for (int i = j; i < 4; i++) da += v[i] * a[i][c], dq += v[i] * q[i][c];
      da *= 2 / vv, dq *= 2 / vv;
      for (int i = j; i < 4; i++) a[i][c] -= da * v[i], q[i][c] -= dq * v[i];
    }
  }
  // R X = Q^T by back substitution.
  for (int c = 0; c < 4; c++)
    for (int i = 3; i >= 0; i--) {
      double sum = q[i][c];
      for (int k = i + 1; k < 4; k++) sum -= a[i][k] * inverse[4 * k + c];
      inverse[4 * i + c] = sum / a[i][i];
    }
  return true;
}

}  // namespace

// vertex buffer, count, model-view, projection, flags
void b3dTransformVertexBuffer() {
  if (!argumentCountIs(vm3d(), 5)) return;
  Words buffer;
  Matrix4 modelView, projection;
  int32_t count;
  ProxyOop flags = vm3d().stackAt(0);
  if (!countOf(vm3d().stackAt(3), 0x3FFFFFFF, &count) || !vertexBufferOf(vm3d().stackAt(4), count, &buffer) ||
      !matrixArgument(vm3d().stackAt(2), &modelView) || !matrixArgument(vm3d().stackAt(1), &projection) ||
      !vm3d().isSmallInt(flags))
    return vm3d().primFail();
  bool normals = (vm3d().smallIntValueOf(flags) & TransformNormals) != 0;
  for (int32_t i = 0; i < count; i++) {
    float *v = buffer.floats() + static_cast<int64_t>(i) * VertexWords;
    double eye[3];
    if (normals) transformNormal(modelView, v + VxNormal, Rescale::ByDeterminant);
    transformPosition(modelView, v + VxPosition, eye);
    transformRaster(projection, eye, v + VxRaster);
  }
  answerReceiver();
}

namespace {

// The two arguments of the single-vertex transforms: a vertex and a matrix.
bool vertexAndMatrix(Words *vertex, Matrix4 *m) {
  if (!argumentCountIs(vm3d(), 2)) return false;
  if (vertexBufferOf(vm3d().stackAt(1), 1, vertex) && matrixArgument(vm3d().stackAt(0), m)) return true;
  vm3d().primFail();
  return false;
}

}  // namespace

void b3dTransformPrimitivePosition() {
  Words vertex;
  Matrix4 m;
  if (!vertexAndMatrix(&vertex, &m)) return;
  double eye[3];
  transformPosition(m, vertex.floats() + VxPosition, eye);
  answerReceiver();
}

void b3dTransformPrimitiveRasterPosition() {
  Words vertex;
  Matrix4 m;
  if (!vertexAndMatrix(&vertex, &m)) return;
  const float *p = vertex.floats() + VxPosition;
  double position[3] = {p[0], p[1], p[2]};
  transformRaster(m, position, vertex.floats() + VxRaster);
  answerReceiver();
}

void b3dTransformPrimitiveNormal() {
  if (!argumentCountIs(vm3d(), 3)) return;
  Words vertex;
  Matrix4 m;
  Rescale rescale;
  if (!vertexBufferOf(vm3d().stackAt(2), 1, &vertex) || !matrixArgument(vm3d().stackAt(1), &m) ||
      !rescaleArgument(vm3d().stackAt(0), &rescale))
    return vm3d().primFail();
  transformNormal(m, vertex.floats() + VxNormal, rescale);
  answerReceiver();
}

// Row i of the result is row i of A times B; formed whole first, so the
// result may be A. It may not be B.
void b3dTransformMatrixWithInto() {
  if (!argumentCountIs(vm3d(), 3)) return;
  Matrix4 a, b;
  Words result;
  ProxyOop bOop = vm3d().stackAt(1), resultOop = vm3d().stackAt(0);
  if (!matrixArgument(vm3d().stackAt(2), &a) || !matrixArgument(bOop, &b) || !wordsSized(resultOop, 16, &result) ||
      resultOop == bOop)
    return vm3d().primFail();
  double r[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double sum = 0;
      for (int k = 0; k < 4; k++) sum += a.m[4 * i + k] * b.m[4 * k + j];
      r[4 * i + j] = sum;
    }
  for (int i = 0; i < 16; i++) result.floats()[i] = static_cast<float>(r[i]);
  answerReceiver();
}

void b3dInplaceHouseHolderInvert() {
  if (!argumentCountIs(vm3d(), 0)) return;
  Words m;
  double inverse[16];
  if (!wordsSized(vm3d().stackAt(0), 16, &m) || !householderInverse(m.floats(), inverse)) return vm3d().primFail();
  for (int i = 0; i < 16; i++) m.floats()[i] = static_cast<float>(inverse[i]);
  answerReceiver();
}

}  // namespace render3d
