// The 2x3 matrix module: composition, points and rectangles mapped both
// ways against a model in double, the rounding rule, and the operands it
// must refuse without changing anything.
#include <random>

#include "tests/numerics/numericsfixture.h"

namespace {

// The model: the matrix as the top two rows of a 3x3 homogeneous map.
struct Model {
  // Row by row, with the translation in the third column.
  double m[3][3];

  // Takes the six elements in the module's order: a row of two factors and its x offset, then the
  // same for y. There must be at least six of them.
  explicit Model(const Floats &e) : m{{e[0], e[1], e[2]}, {e[3], e[4], e[5]}, {0, 0, 1}} {}
  // Returns true in all cases so that it can stand beside invert in one conditional expression.
  bool apply(double x, double y, double out[2]) const {
    const double v[3] = {x, y, 1};
    for (int row = 0; row < 2; row++) {
      double sum = 0;
      // The first product is assigned rather than added to 0, since adding would turn a -0.0
      // product into 0.0.
      for (int k = 0; k < 3; k++) sum = k == 0 ? m[row][k] * v[k] : sum + m[row][k] * v[k];
      out[row] = sum;
    }
    return true;
  }
  // Cramer's rule on the 2x2 part after removing the translation.
  bool invert(double x, double y, double out[2]) const {
    // An exact comparison: a tiny determinant still counts as invertible, and the large quotients
    // it gives are left for toInt to reject. The matrix 2 4 / 1 2 gives 2 * 2 - 4 * 1 = 0.
    double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (det == 0) return false;
    double dx = x - m[0][2], dy = y - m[1][2];
    // With factors 2 0 / 0 4 and offsets 5 and 1, the point 9@9 gives dx = 4, dy = 8 and a
    // determinant of 8, so x = 16 / 8 = 2 and y = 16 / 8 = 2.
    out[0] = (m[1][1] * dx - m[0][1] * dy) / det;
    out[1] = (m[0][0] * dy - m[1][0] * dx) / det;
    return true;
  }
  // Adds a half and then cuts toward zero, which is not rounding to nearest for negatives: -1.7
  // becomes -1.2 and then -1. Returns false, leaving the output unwritten, when the result is no
  // SmallInteger.
  static bool toInt(double r, int32_t *out) {
    double t = std::trunc(r + 0.5);
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // It must come before the cast, which is undefined for values an int32_t cannot hold.
    if (!(t >= -1073741824.0 && t <= 1073741823.0)) return false;
    *out = static_cast<int32_t>(t);
    return true;
  }
};

class MatrixTest : public NumericsFixture {
 protected:
  MatrixTest() : NumericsFixture("Veduva2d3Ivuruz") {}

  // These tests use a two-field Array as a rectangle, with the origin in field 0 and the corner in
  // field 1.
  static oop rectangle(oop origin, oop corner) { return arrayOf({origin, corner}); }

  // The model's box of the four mapped corners, or false.
  static bool modelBox(const Model &model, bool inverse, double x0, double y0, double x1, double y1, int32_t box[4]) {
    // All four corners are needed because a rotation or shear can carry any of them to the edge of
    // the box. Negative factors can also exchange origin and corner.
    const double corners[4][2] = {{x0, y0}, {x1, y1}, {x1, y0}, {x0, y1}};
    // Starting from the opposite infinities lets the first corner set all four limits.
    double low[2] = {INFINITY, INFINITY}, high[2] = {-INFINITY, -INFINITY};
    for (const auto &c : corners) {
      double q[2];
      if (!(inverse ? model.invert(c[0], c[1], q) : model.apply(c[0], c[1], q))) return false;
      for (int k = 0; k < 2; k++) {
        // Without this check std::min and std::max would drop a NaN coordinate silently, since
        // they keep the first value when the comparison is false.
        if (std::isnan(q[k])) return false;
        low[k] = std::min(low[k], q[k]);
        high[k] = std::max(high[k], q[k]);
      }
    }
    // The order is low x, low y, high x, high y. Evaluation stops at the first value out of range,
    // so after a false return the box may be partly written and must not be used.
    return Model::toInt(low[0], &box[0]) && Model::toInt(low[1], &box[1]) && Model::toInt(high[0], &box[2]) &&
           Model::toInt(high[1], &box[3]);
  }
};

// About one matrix in eight is a pure translation and one in sixteen is flat. The flat choice
// comes last and overrides the other.
Floats randomMatrix(std::mt19937 &rng) {
  std::uniform_real_distribution<float> unit(-4.0f, 4.0f);
  Floats m(6);
  for (float &e : m) e = unit(rng);
  if (rng() % 8 == 0) m = {1, 0, unit(rng) * 100, 0, 1, unit(rng) * 100};
  // Mapping forward still works with this matrix, while both inverse primitives have to fail.
  if (rng() % 16 == 0) m = {2, 4, 1, 1, 2, 3};  // determinant 0
  return m;
}

TEST_F(MatrixTest, PointsAndRectanglesAgreeWithTheModel) {
  // The fixed seed makes the trial number in a failure message enough to find the case again.
  std::mt19937 rng(23);
  std::uniform_int_distribution<int32_t> coordinate(-100000, 100000);
  std::uniform_real_distribution<double> fraction(-1000.0, 1000.0);
  for (int trial = 0; trial < 2000; trial++) {
    Floats elements = randomMatrix(rng);
    Model model(elements);
    // Even trials pass SmallInteger coordinates and odd ones pass Floats, so both number formats
    // are tried.
    bool floats = trial % 2 == 1;
    double x0 = floats ? fraction(rng) : coordinate(rng), y0 = floats ? fraction(rng) : coordinate(rng);
    double x1 = floats ? fraction(rng) : coordinate(rng), y1 = floats ? fraction(rng) : coordinate(rng);
    // The cast loses nothing, because on even trials the doubles hold whole numbers.
    auto number = [&](double v) { return floats ? floatObject(v) : smallIntFor(static_cast<int32_t>(v)); };
    for (bool inverse : {false, true}) {
      double q[2];
      int32_t x = 0, y = 0;
      // Success is expected when the matrix can be applied in this direction and both rounded
      // coordinates are SmallIntegers. A nearly flat matrix can fail here by range alone.
      bool expected = (inverse ? model.invert(x0, y0, q) : model.apply(x0, y0, q)) && Model::toInt(q[0], &x) &&
                      Model::toInt(q[1], &y);
      const char *pointFunction = inverse ? "primitiveInvertPoint" : "primitiveTransformPoint";
      ASSERT_EQ(runNamed(pointFunction, {floatArray(elements), point(number(x0), number(y0))}), expected)
          << pointFunction << " trial " << trial;
      if (expected) {
        EXPECT_TRUE(isIntPoint(result, x, y)) << pointFunction << " trial " << trial;
      }

      int32_t box[4] = {};
      bool boxExpected = modelBox(model, inverse, x0, y0, x1, y1, box);
      // Starts out as nil in both fields, so a store made before a failure would be noticed.
      oop destination = rectangle(nilOop, nilOop);
      const char *rectFunction = inverse ? "primitiveInvertRectInto" : "primitiveTransformRectInto";
      oop source = rectangle(point(number(x0), number(y0)), point(number(x1), number(y1)));
      ASSERT_EQ(runNamed(rectFunction, {floatArray(elements), source, destination}), boxExpected)
          << rectFunction << " trial " << trial;
      if (boxExpected) {
        // The primitive answers the destination object itself, with new points in its two fields.
        EXPECT_EQ(result, destination);
        EXPECT_TRUE(isIntPoint(fetchPointer(destination, 0), box[0], box[1])) << rectFunction << " trial " << trial;
        EXPECT_TRUE(isIntPoint(fetchPointer(destination, 1), box[2], box[3])) << rectFunction << " trial " << trial;
      } else {
        EXPECT_EQ(fetchPointer(destination, 0), nilOop) << "a failure leaves the destination alone";
      }
    }
    reclaim();
  }
}

TEST_F(MatrixTest, RoundingAddsAHalfAndTruncates) {
  struct Case {
    double x, y;
    bool ok;
    int32_t rx, ry;
  };
  // The limits apply after the half is added and the fraction cut. -1073741824.4 becomes
  // -1073741823.9 and then -1073741823, while -1073741825.5 becomes -1073741825, one below the
  // smallest SmallInteger.
  const Case cases[] = {
      {2.5, -2.5, true, 3, -2},
      {-0.5, 0.49, true, 0, 0},
      {-1.5, 1073741822.5, true, -1, 1073741823},
      {0, 1073741823.5, false, 0, 0},   // y one past the largest SmallInteger
      {1073741823.5, 0, false, 0, 0},   // and x too
      {-1073741824.4, 0, true, -1073741823, 0},
      {-1073741824.9, 0, true, -1073741824, 0},
      {-1073741825.5, 0, false, 0, 0},
      {NAN, 0, false, 0, 0},
      {0, INFINITY, false, 0, 0},
      {1e300, 0, false, 0, 0},
      {-1e300, 0, false, 0, 0},
  };
  // The identity passes finite coordinates on unchanged, so the outcome shows the rounding and
  // range rules alone.
  oop identity = floatArray({1, 0, 0, 0, 1, 0});
  for (const Case &c : cases) {
    bool ok = runNamed("primitiveTransformPoint", {identity, point(floatObject(c.x), floatObject(c.y))});
    ASSERT_EQ(ok, c.ok) << c.x << "@" << c.y;
    if (ok) {
      EXPECT_TRUE(isIntPoint(result, c.rx, c.ry)) << c.x << "@" << c.y;
    }
  }
}

TEST_F(MatrixTest, ComposesIntoAnyResultEvenAnOperand) {
  // All products and sums of these elements are exact in float, so the results can be compared for
  // equality.
  const Floats r = {2, 1, 5, -1, 3, 7}, s = {0.5f, -2, 1, 4, 0.25f, -3};
  oop fresh = floatArray(Floats(6));
  ASSERT_TRUE(runNamed("primitiveComposeMatrix", {floatArray(r), floatArray(s), fresh}));
  EXPECT_EQ(result, fresh);
  // Apply s first, then r: (2 0.5 + 1 4, ...).
  const Floats expected = {5, -3.75f, 4, 11.5f, 2.75f, -3};
  EXPECT_EQ(floatsOf(fresh), expected);
  oop receiver = floatArray(r);
  // Here the result overwrites an operand, so this passes only if each element of r is read before
  // it is replaced.
  ASSERT_TRUE(runNamed("primitiveComposeMatrix", {receiver, floatArray(s), receiver}));
  EXPECT_EQ(floatsOf(receiver), expected) << "into the receiver";
  oop argument = floatArray(s);
  ASSERT_TRUE(runNamed("primitiveComposeMatrix", {floatArray(r), argument, argument}));
  EXPECT_EQ(floatsOf(argument), expected) << "into the argument";
  oop both = floatArray(r);
  // All three operands are one object. The first row is 2 * 2 + 1 * -1 = 3, 2 * 1 + 1 * 3 = 5 and
  // 2 * 5 + 1 * 7 + 5 = 22.
  ASSERT_TRUE(runNamed("primitiveComposeMatrix", {both, both, both}));
  EXPECT_EQ(floatsOf(both), (Floats{3, 5, 22, -5, 8, 23})) << "a matrix squared into itself";
}

TEST_F(MatrixTest, IdentityAndTranslation) {
  struct Case {
    Floats m;
    bool identity, translation;
  };
  // The identity also counts as a pure translation, by zero. A -0.0 is accepted as zero, but there
  // is no tolerance: a factor of 1e-30 is enough to make both answers false.
  const Case cases[] = {
      {{1, 0, 0, 0, 1, 0}, true, true},
      {{1, -0.0f, 0, 0, 1, -0.0f}, true, true},
      {{1, 0, 5, 0, 1, -2}, false, true},
      {{1, 0, 0, 0, 2, 0}, false, false},
      {{1, 1e-30f, 0, 0, 1, 0}, false, false},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(runNamed("primitiveIsIdentity", {floatArray(c.m)}));
    EXPECT_EQ(result, c.identity ? trueOop : falseOop);
    ASSERT_TRUE(runNamed("primitiveIsPureTranslation", {floatArray(c.m)}));
    EXPECT_EQ(result, c.translation ? trueOop : falseOop);
  }
}

TEST_F(MatrixTest, RefusesBadOperandsChangingNothing) {
  const Floats good = {1, 0, 0, 0, 1, 0};
  // Begins with a valid identity, so its extra element is the one thing wrong. Two of the refusals
  // below share it.
  oop seven = floatArray({1, 0, 0, 0, 1, 0, 0});
  struct Refusal {
    const char *what, *function;
    std::vector<oop> operands;
  };
  const Refusal refusals[] = {
      {"a matrix of 7", "primitiveTransformPoint", {seven, intPoint(1, 1)}},
      {"a matrix of 5", "primitiveIsIdentity", {floatArray({1, 0, 0, 0, 1})}},
      {"a pointers matrix", "primitiveIsPureTranslation", {arrayOf({smallIntFor(1)})}},
      {"a point of nil", "primitiveTransformPoint", {floatArray(good), point(nilOop, smallIntFor(1))}},
      {"an Array for a Point", "primitiveTransformPoint", {floatArray(good), arrayOf({smallIntFor(1), smallIntFor(1)})}},
      {"a SmallInteger point", "primitiveInvertPoint", {floatArray(good), smallIntFor(1)}},
      {"a flat matrix", "primitiveInvertPoint", {floatArray({2, 4, 0, 1, 2, 0}), intPoint(1, 1)}},
      {"a destination of 3", "primitiveTransformRectInto",
       {floatArray(good), arrayOf({intPoint(0, 0), intPoint(1, 1)}), arrayOf({nilOop, nilOop, nilOop})}},
      {"a source of another class", "primitiveTransformRectInto",
       {floatArray(good), point(intPoint(0, 0), intPoint(1, 1)), arrayOf({nilOop, nilOop})}},
      {"a source corner of nil", "primitiveInvertRectInto",
       {floatArray(good), arrayOf({intPoint(0, 0), nilOop}), arrayOf({nilOop, nilOop})}},
      {"a composition result of 5", "primitiveComposeMatrix",
       {floatArray(good), floatArray(good), floatArray({9, 9, 9, 9, 9})}},
      {"a composition argument of 7", "primitiveComposeMatrix", {floatArray(good), seven, floatArray(good)}},
  };
  for (const Refusal &r : refusals) {
    // One entry per operand: the bits of word objects, and an empty vector for anything else,
    // which the check after the call skips.
    std::vector<std::vector<uint32_t>> before;
    // isSmallInt is asked first, so isWords and floatsOf are not applied to a SmallInteger.
    for (oop o : r.operands) before.push_back(isSmallInt(o) || !isWords(o) ? std::vector<uint32_t>{} : bitsOf(floatsOf(o)));
    EXPECT_FALSE(runNamed(r.function, r.operands)) << r.what;
    for (size_t i = 0; i < r.operands.size(); i++)
      if (!before[i].empty()) {
        EXPECT_EQ(bitsOf(floatsOf(r.operands[i])), before[i]) << r.what;
      }
  }
  // A corner out of range on either axis leaves the destination as it was.
  for (const Floats &m : {Floats{1, 0, 0, 0, 1, 1e10f}, Floats{1, 0, 1e10f, 0, 1, 0}}) {
    // The offset of 1e10 lies beyond the SmallInteger range on one axis while the other maps
    // correctly. Both fields must still be nil, so no point may be stored before both axes are
    // known to fit.
    oop destination = arrayOf({nilOop, nilOop});
    EXPECT_FALSE(runNamed("primitiveTransformRectInto",
                          {floatArray(m), arrayOf({intPoint(0, 0), intPoint(1, 1)}), destination}));
    EXPECT_EQ(fetchPointer(destination, 0), nilOop);
    EXPECT_EQ(fetchPointer(destination, 1), nilOop);
  }
}

}  // namespace
