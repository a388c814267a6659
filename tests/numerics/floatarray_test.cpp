// The float-array module against numpy (double arithmetic rounded to
// float32) over random arrays with infinities, NaNs, denormals and signed
// zeros, and the operands it must refuse without changing anything.
#include "tests/numerics/numericsfixture.h"

namespace {

// Runs the float-array primitives on small heap objects and compares answers and stored bits with
// values computed by numpy or written out by hand. numpyCases reads the reference file into
// records, and ArithmeticAgreesWithNumpy pushes each record through inPlace for the arithmetic and
// through runNamed for dot product, hash and equality. The other tests cover element access, edge
// values and refusals. Primitives leave their answer in the shared result, so it must be read
// before the next one runs. Objects are held across allocations, and reclaim is called after a
// case has finished with them.
class FloatArrayTest : public NumericsFixture {
 protected:
  FloatArrayTest() : NumericsFixture("ZarovAzudaVezadu") {}

  // The receiver after the named in-place primitive, or nothing if it failed.
  bool inPlace(const char *function, const Floats &receiver, oop argument, Floats *after) {
    // A new object for each call keeps the caller's values intact, so one input can be used for
    // all eight operations. On failure the output is left unwritten.
    oop r = floatArray(receiver);
    if (!runNamed(function, {r, argument})) return false;
    EXPECT_EQ(result, r) << function << " answers the receiver";
    *after = floatsOf(r);
    return true;
  }
};

// One record of the reference file, with the fields in the order they are read.
struct NumpyCase {
  uint32_t n;
  // The right operand of the four scalar forms, passed to the primitives as a Float object.
  double scalar;
  Floats a, b;
  std::vector<Floats> expected;  // add sub mul div, then the four scalar forms
  double dot;
  // same is the expected answer to comparing a with itself, and equal to comparing a with b. Since
  // a NaN differs from itself, same can be 0.
  uint32_t hash, same, equal;
};

// Uses EXPECT instead of ASSERT because a fatal assertion cannot be used in a function that
// returns a value. The caller checks that the result is not empty.
std::vector<NumpyCase> numpyCases() {
  CaseReader in(PLOVEX_FLOAT_ARRAY_CASES);
  EXPECT_TRUE(in.ok()) << PLOVEX_FLOAT_ARRAY_CASES;
  // The file starts with the number of cases, which sizes the vector before the records are filled
  // in place.
  std::vector<NumpyCase> cases(in.next<uint32_t>());
  for (NumpyCase &c : cases) {
    c.n = in.next<uint32_t>();
    c.scalar = in.next<double>();
    c.a = in.many<float>(c.n);
    c.b = in.many<float>(c.n);
    // Slots 0 to 3 hold the array forms and 4 to 7 the scalar forms, matching the order of the
    // name tables in the test that uses them.
    for (int k = 0; k < 8; k++) c.expected.push_back(in.many<float>(c.n));
    c.dot = in.next<double>();
    c.hash = in.next<uint32_t>();
    c.same = in.next<uint32_t>();
    c.equal = in.next<uint32_t>();
  }
  // Checked again after the last read, so that a file that ends too soon is reported.
  EXPECT_TRUE(in.ok());
  return cases;
}

// Compares bits because == treats both zeros alike. +0.0 has all bits clear while -0.0 has its
// sign bit set, and division refuses the first but accepts the second.
bool holdsPositiveZero(const Floats &values) {
  for (float f : values)
    if (NumericsFixture::bitsOf(f) == 0) return true;
  return false;
}

TEST_F(FloatArrayTest, ArithmeticAgreesWithNumpy) {
  const char *const arrayForms[] = {"primitiveAddFloatArray", "primitiveSubFloatArray", "primitiveMulFloatArray",
                                    "primitiveDivFloatArray"};
  const char *const scalarForms[] = {"primitiveAddScalar", "primitiveSubScalar", "primitiveMulScalar",
                                     "primitiveDivScalar"};
  std::vector<NumpyCase> cases = numpyCases();
  ASSERT_FALSE(cases.empty());
  for (const NumpyCase &c : cases) {
    std::string size = " of " + std::to_string(c.n);
    for (int k = 0; k < 4; k++) {
      Floats after;
      bool ran = inPlace(arrayForms[k], c.a, floatArray(c.b), &after);
      // Index 3 is division. One +0.0 anywhere in b makes the whole primitive fail, so numpy's
      // infinities or NaNs for that case are not compared.
      if (k == 3 && holdsPositiveZero(c.b)) {
        EXPECT_FALSE(ran) << "a +0.0 divisor element fails" << size;
        continue;
      }
      ASSERT_TRUE(ran) << arrayForms[k] << size;
      expectSameFloats(after, c.expected[k], arrayForms[k] + size);
    }
    for (int k = 0; k < 4; k++) {
      Floats after;
      bool ran = inPlace(scalarForms[k], c.a, floatObject(c.scalar), &after);
      // This comparison is true for -0.0 as well. A scalar divisor of either zero is refused,
      // unlike the element rule above.
      if (k == 3 && c.scalar == 0.0) {
        EXPECT_FALSE(ran) << "a zero divisor fails" << size;
        continue;
      }
      ASSERT_TRUE(ran) << scalarForms[k] << size;
      expectSameFloats(after, c.expected[4 + k], scalarForms[k] + size + " by " + std::to_string(c.scalar));
    }
    ASSERT_TRUE(runNamed("primitiveDotProduct", {floatArray(c.a), floatArray(c.b)}));
    EXPECT_TRUE(sameFloat(floatValue(result), c.dot)) << "dot" << size << ": " << floatValue(result);
    ASSERT_TRUE(runNamed("primitiveHashArray", {floatArray(c.a)}));
    EXPECT_EQ(result, smallIntFor(static_cast<int32_t>(c.hash))) << "hash" << size;
    // Two separate objects with the same contents, so the answer has to come from comparing
    // elements and not from identity.
    ASSERT_TRUE(runNamed("primitiveEqual", {floatArray(c.a), floatArray(c.a)}));
    EXPECT_EQ(result, c.same ? trueOop : falseOop) << "equal to itself" << size;
    ASSERT_TRUE(runNamed("primitiveEqual", {floatArray(c.a), floatArray(c.b)}));
    EXPECT_EQ(result, c.equal ? trueOop : falseOop) << "equal" << size;
    reclaim();
  }
}

TEST_F(FloatArrayTest, ElementAccess) {
  oop a = floatArray({1.5f, -0.0f, 3.0f});
  ASSERT_TRUE(runNamed("primitiveAt", {a, smallIntFor(1)}));
  EXPECT_EQ(floatValue(result), 1.5);
  ASSERT_TRUE(runNamed("primitiveAt", {a, smallIntFor(2)}));
  EXPECT_TRUE(std::signbit(floatValue(result))) << "-0.0 comes back as -0.0";
  // Indices count from 1 and the array has three elements, so these lie just below, just above and
  // on the negative side of the range.
  for (int32_t index : {0, 4, -1}) EXPECT_FALSE(runNamed("primitiveAt", {a, smallIntFor(index)})) << index;
  EXPECT_FALSE(runNamed("primitiveAt", {a, floatObject(1.0)})) << "a Float index";

  // A value to store and the float32 bits it must leave in the element.
  struct Put {
    oop value;
    uint32_t bits;
  };
  // 0.1 is rounded to the nearest float and 1e300 overflows to infinity. 16777217 is 2^24 + 1,
  // halfway between two floats, and goes to the even one, 2^24.
  for (const Put &put : {Put{smallIntFor(7), 0x40E00000u}, Put{floatObject(0.1), 0x3DCCCCCDu},
                         Put{floatObject(1e300), 0x7F800000u}, Put{smallIntFor(16777217), 0x4B800000u}}) {
    ASSERT_TRUE(runNamed("primitiveAtPut", {a, smallIntFor(3), put.value}));
    // The answer is the very object passed in, not the rounded element: storing 1e300 answers that
    // Float although the array now holds infinity.
    EXPECT_EQ(result, put.value) << "answers the value";
    EXPECT_EQ(bitsOf(floatsOf(a)[2]), put.bits);
  }
  // Taken after the stores above. Comparing bits also catches a -0.0 turned into 0.0, which float
  // equality would miss.
  std::vector<uint32_t> before = bitsOf(floatsOf(a));
  EXPECT_FALSE(runNamed("primitiveAtPut", {a, smallIntFor(4), smallIntFor(1)}));
  EXPECT_FALSE(runNamed("primitiveAtPut", {a, smallIntFor(0), smallIntFor(1)}));
  EXPECT_FALSE(runNamed("primitiveAtPut", {a, smallIntFor(1), nilOop})) << "not a number";
  EXPECT_EQ(bitsOf(floatsOf(a)), before);
}

TEST_F(FloatArrayTest, EdgeValues) {
  ASSERT_TRUE(runNamed("primitiveHashArray", {floatArray({1.0f})}));
  // The float 1.0 has the bits 0x3F800000; the expected hash is that pattern with bit 29 cleared.
  EXPECT_EQ(result, smallIntFor(0x1F800000));
  ASSERT_TRUE(runNamed("primitiveEqual", {floatArray({0.0f, 1.0f}), floatArray({-0.0f, 1.0f})}));
  EXPECT_EQ(result, trueOop) << "0.0 = -0.0";
  // Different sizes are an ordinary answer of false, whereas an argument of the wrong format makes
  // the primitive fail.
  ASSERT_TRUE(runNamed("primitiveEqual", {floatArray({0.0f}), floatArray({0.0f, 0.0f})}));
  EXPECT_EQ(result, falseOop) << "sizes differ";
  Floats after;
  // The accepted counterpart of the +0.0 refusal: 1 / -0.0 gives negative infinity.
  ASSERT_TRUE(inPlace("primitiveDivFloatArray", {1.0f}, floatArray({-0.0f}), &after)) << "-0.0 is no zero here";
  EXPECT_EQ(after[0], -INFINITY);
}

// Each refusal leaves the receiver's bits and the stack as they were.
TEST_F(FloatArrayTest, RefusesBadOperandsChangingNothing) {
  struct Refusal {
    const char *what, *function;
    std::vector<oop> arguments;  // after the receiver
  };
  const Floats receiver = {1.0f, 2.0f, 3.0f};
  // Most wrong-format operands match the receiver in size, so size alone cannot explain the
  // refusal: the pointers array has three fields, and the string's twelve bytes equal three
  // floats. The objects made here stay in use through the loop, so nothing may be reclaimed until
  // it ends.
  const Refusal refusals[] = {
      {"a shorter argument", "primitiveAddFloatArray", {floatArray({1.0f, 2.0f})}},
      {"a longer argument", "primitiveMulFloatArray", {floatArray({1.0f, 2.0f, 3.0f, 4.0f})}},
      {"a pointers argument", "primitiveSubFloatArray", {arrayOf({smallIntFor(1), smallIntFor(2), smallIntFor(3)})}},
      {"a byte argument", "primitiveAddFloatArray", {byteString("abcdefghijkl")}},
      {"one +0.0 divisor element", "primitiveDivFloatArray", {floatArray({1.0f, 0.0f, 2.0f})}},
      {"a SmallInteger scalar", "primitiveAddScalar", {smallIntFor(2)}},
      {"a zero scalar divisor", "primitiveDivScalar", {floatObject(0.0)}},
      {"a negative zero scalar divisor", "primitiveDivScalar", {floatObject(-0.0)}},
      {"a dot product of other sizes", "primitiveDotProduct", {floatArray({1.0f})}},
      {"equality with a pointers object", "primitiveEqual", {arrayOf({smallIntFor(1)})}},
      {"equality with a SmallInteger", "primitiveEqual", {smallIntFor(3)}},
      {"an extra argument", "primitiveHashArray", {smallIntFor(3)}},
      {"a missing argument", "primitiveAddFloatArray", {}},
  };
  for (const Refusal &r : refusals) {
    oop a = floatArray(receiver);
    // The receiver comes first and the arguments follow, as runNamed expects. An empty argument
    // list leaves the receiver alone on the stack.
    std::vector<oop> operands{a};
    operands.insert(operands.end(), r.arguments.begin(), r.arguments.end());
    EXPECT_FALSE(runNamed(r.function, operands)) << r.what;
    // The receiver has no zeros or NaNs, so comparing values is as strict here as comparing bits.
    EXPECT_EQ(floatsOf(a), receiver) << r.what;
  }
  EXPECT_FALSE(runNamed("primitiveHashArray", {arrayOf({})})) << "a pointers receiver";
  EXPECT_FALSE(runNamed("primitiveAt", {smallIntFor(1), smallIntFor(1)})) << "a SmallInteger receiver";
}

TEST_F(FloatArrayTest, ModuleName) {
  // This export is a plain C function that takes no operands, so it is called through a pointer
  // and not run as a primitive.
  auto name = reinterpret_cast<const char *(*)()>(namedFunction("getModuleName", "ZarovAzudaVezadu"));
  ASSERT_NE(name, nullptr);
  // The whole string is compared, so a change to the module's own name string needs the same
  // change here.
  EXPECT_STREQ(name(), "ZarovAzudaVezadu 22 January 2002 (i)");
}

}  // namespace
