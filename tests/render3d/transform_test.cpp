// Transformation of vertex buffers and single vertices, matrix products and
// the in-place inversion, against the formulas evaluated in double here.
#include <cmath>

#include "tests/render3d/render3dfixture.h"

namespace {

using M4 = std::array<double, 16>;

class TransformTest : public Render3DFixture {
 public:
  // Narrows each element to float, so expected values have to be computed from the narrowed
  // numbers too.
  static oop matrix(const M4 &m) {
    Floats f(m.begin(), m.end());
    return floatArray(f);
  }
  static M4 randomMatrix(std::mt19937 &rng, bool projective) {
    std::uniform_real_distribution<float> d(-2, 2);
    M4 m;
    for (double &e : m) e = d(rng);
    // A last row of 0 0 0 1 makes w' exactly 1 for every point, which covers the path without a
    // division.
    if (!projective) m[12] = m[13] = m[14] = 0, m[15] = 1;
    return m;
  }
  // M (x, y, z, 1) with float inputs, as the module reads them.
  static std::array<double, 4> apply(const M4 &m, const double *p) {
    // Matrices are row-major and multiply a column vector: row i sits in m[4 * i] to m[4 * i + 3],
    // and its last element is the translation, since the point's fourth coordinate is 1.
    std::array<double, 4> r{};
    for (int i = 0; i < 4; i++)
      r[i] = float(m[4 * i]) * p[0] + float(m[4 * i + 1]) * p[1] + float(m[4 * i + 2]) * p[2] + float(m[4 * i + 3]);
    return r;
  }
};

void expectNear(double actual, double expected, const char *what) {
  // The tolerance is absolute near zero and relative for large values: 1e-5 for an expected 0,
  // 1e-4 for an expected 9.
  EXPECT_NEAR(actual, expected, 1e-5 * (1 + std::fabs(expected))) << what;
}

TEST_F(TransformTest, VertexBufferFollowsTheFormulaOnRandomInputs) {
  // The fixed seed makes every run see the same matrices and vertices, so a failure can be
  // repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-5, 5);
  for (int round = 0; round < 20; round++) {
    // Odd rounds get a projective model-view and so a general w'; even rounds get an affine one.
    // The projection is projective in all rounds.
    M4 modelView = randomMatrix(rng, round % 2 == 1), projection = randomMatrix(rng, true);
    std::vector<TestVertex> vertices(9);
    for (TestVertex &v : vertices) v.position = {d(rng), d(rng), d(rng)}, v.normal = {d(rng), d(rng), d(rng)};
    oop buffer = vertexBuffer(vertices);
    ASSERT_TRUE(runNamed("b3dTransformVertexBuffer",
                         {nilOop, buffer, integer(9), matrix(modelView), matrix(projection), integer(0x10)}));
    for (size_t i = 0; i < vertices.size(); i++) {
      TestVertex out = vertexAt(buffer, i);
      double p[3] = {vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]};
      std::array<double, 4> eye = apply(modelView, p);
      // Both w' = 1 and w' = 0 leave the point as it is; otherwise it is divided, so w' = 2 halves
      // each coordinate.
      double scale = eye[3] == 1 || eye[3] == 0 ? 1 : 1 / eye[3];
      // The eye position is rounded to float before the projection is applied, because the vertex
      // stores it as floats.
      double e[3] = {float(eye[0] * scale), float(eye[1] * scale), float(eye[2] * scale)};
      std::array<double, 4> raster = apply(projection, e);
      for (int k = 0; k < 3; k++) expectNear(out.position[k], e[k], "eye position");
      for (int k = 0; k < 4; k++) expectNear(out.raster[k], raster[k], "raster position");
      // The normal: the upper 3x3 times n, renormalised unless the determinant is about 1.
      const M4 &m = modelView;
      // Determinant of the upper 3x3, expanded along its first row; the translation column and the
      // last row play no part.
      double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                   m[2] * (m[4] * m[9] - m[5] * m[8]);
      double n[3], length = 0;
      for (int r = 0; r < 3; r++) {
        n[r] = 0;
        for (int c = 0; c < 3; c++) n[r] += float(m[4 * r + c]) * vertices[i].normal[c];
        length += n[r] * n[r];
      }
      // The band includes both ends. A determinant of 8 rescales to length 1, while one of 1 keeps
      // the length the product gave.
      double rescale = det >= 0.99 && det <= 1.01 ? 1 : 1 / std::sqrt(length);
      for (int k = 0; k < 3; k++) expectNear(out.normal[k], n[k] * rescale, "normal");
    }
    // Comes after the last read of this round's buffer; the next round allocates its own buffer
    // and matrices.
    reclaim();
  }
}

// A model-view whose last row gives w' = 0 leaves the position undivided.
TEST_F(TransformTest, PointAtInfinityKeepsItsDirection) {
  // The last row is all zero, so w' is 0 for any point, and the diagonal 1, 2, 3 turns (1, 1, 1)
  // into (1, 2, 3).
  M4 m = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0};
  M4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  TestVertex v;
  v.position = {1, 1, 1};
  oop buffer = vertexBuffer({v});
  ASSERT_TRUE(
      runNamed("b3dTransformVertexBuffer", {nilOop, buffer, integer(1), matrix(m), matrix(identity), integer(0)}));
  TestVertex out = vertexAt(buffer, 0);
  // Exact comparison holds here because small whole numbers have exact float representations.
  EXPECT_EQ(out.position, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(out.raster, (std::array<float, 4>{1, 2, 3, 1}));
}

// The rescale argument decides for a single normal; nil leaves it to the determinant.
TEST_F(TransformTest, PrimitiveNormalRescalesAsAsked) {
  M4 doubling = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  // A quarter turn with determinant 1. The first row sends (0, 3, 0) to x = -3, and the
  // translation 5 must not show up in a normal. Under nil the length 3 stays; true shortens it to
  // 1.
  M4 turn = {0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const M4 *m;
    oop rescale;
    std::array<float, 3> expected;
  } cases[] = {
      {&doubling, falseOop, {0, 6, 0}}, {&doubling, trueOop, {0, 1, 0}}, {&doubling, nilOop, {0, 1, 0}},
      {&turn, nilOop, {-3, 0, 0}},      {&turn, trueOop, {-1, 0, 0}},
  };
  for (const Case &c : cases) {
    TestVertex v;
    v.normal = {0, 3, 0};
    // Each case needs a fresh vertex, because the primitive overwrites the normal it reads.
    oop vertex = vertexBuffer({v});
    ASSERT_TRUE(runNamed("b3dTransformPrimitiveNormal", {nilOop, vertex, matrix(*c.m), c.rescale}));
    EXPECT_EQ(vertexAt(vertex, 0).normal, c.expected);
  }
  TestVertex v;
  oop vertex = vertexBuffer({v});
  // The rescale argument has to be true, false or nil; an integer is refused.
  EXPECT_FALSE(runNamed("b3dTransformPrimitiveNormal", {nilOop, vertex, matrix(turn), integer(1)}));
}

TEST_F(TransformTest, ProductMayOverwriteItsFirstOperandOnly) {
  std::mt19937 rng(3);
  M4 a = randomMatrix(rng, true), b = randomMatrix(rng, true);
  oop aOop = matrix(a), bOop = matrix(b);
  // The destination is also the first operand, so a product that stored elements before it had
  // finished reading their row would go wrong. The expectation is taken from a, which the call
  // cannot touch.
  ASSERT_TRUE(runNamed("b3dTransformMatrixWithInto", {nilOop, aOop, bOop, aOop}));
  Floats r = floatsOf(aOop);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double sum = 0;
      for (int k = 0; k < 4; k++) sum += float(a[4 * i + k]) * float(b[4 * k + j]);
      expectNear(r[4 * i + j], sum, "product");
    }
  Floats before = floatsOf(bOop);
  // With the second operand as destination, every row of the result still needs all of b, so the
  // call must fail and leave b unchanged.
  EXPECT_FALSE(runNamed("b3dTransformMatrixWithInto", {nilOop, aOop, bOop, bOop}));
  EXPECT_EQ(floatsOf(bOop), before);
}

TEST_F(TransformTest, InversionUndoesTheMatrixAndRefusesSingularOnes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; round++) {
    M4 a = randomMatrix(rng, round % 2 == 0);
    oop m = matrix(a);
    // The inverse replaces the matrix in the same object; a keeps the original values for the
    // check below.
    ASSERT_TRUE(runNamed("b3dInplaceHouseHolderInvert", {m}));
    Floats inverse = floatsOf(m);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        double sum = 0;
        for (int k = 0; k < 4; k++) sum += float(a[4 * i + k]) * inverse[4 * k + j];
        // Checks a times its inverse against the identity, with a wider margin than expectNear:
        // float errors in an inverse grow when a random matrix is close to singular.
        EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-3) << "round " << round;
      }
  }
  // In turn: a second row that is twice the first, a zero third row, and a matrix of zeros. A
  // refusal must leave the elements as they were, although the inversion works in place.
  const M4 singular[] = {
      {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const M4 &s : singular) {
    oop m = matrix(s);
    Floats before = floatsOf(m);
    EXPECT_FALSE(runNamed("b3dInplaceHouseHolderInvert", {m}));
    EXPECT_EQ(floatsOf(m), before);
  }
}

TEST_F(TransformTest, MalformedArgumentsFailBeforeWriting) {
  M4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  TestVertex v;
  v.position = {1, 2, 3};
  oop buffer = vertexBuffer({v, v});
  std::vector<uint32_t> before = wordsIn(buffer);
  oop shortMatrix = floatArray(Floats(15, 1.0f));
  // In turn: three vertices asked of a buffer holding two, a negative count, a matrix of 15
  // elements, nil for the flags, and a buffer of 31 words. The last is refused although its count
  // of one vertex would fit, since 31 is no multiple of 16.
  const std::vector<oop> calls[] = {
      {nilOop, buffer, integer(3), matrix(identity), matrix(identity), integer(0)},
      {nilOop, buffer, integer(-1), matrix(identity), matrix(identity), integer(0)},
      {nilOop, buffer, integer(2), shortMatrix, matrix(identity), integer(0)},
      {nilOop, buffer, integer(2), matrix(identity), matrix(identity), nilOop},
      {nilOop, words(std::vector<uint32_t>(31)), integer(1), matrix(identity), matrix(identity), integer(0)},
  };
  for (const std::vector<oop> &call : calls) {
    EXPECT_FALSE(runNamed("b3dTransformVertexBuffer", call));
    EXPECT_EQ(wordsIn(buffer), before);
  }
}

}  // namespace
