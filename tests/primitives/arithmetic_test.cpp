// SmallInteger and Float primitives, one row per case; Float results are
// compared with the C++ standard library's.
#include <cmath>

#include "tests/primitives/operands.h"

namespace {

// Runs numbered primitives from tables of cases. checkAll hands each row to check, which builds
// the operands, runs the primitive and compares success and result with the expected outcome.
// Results that a row cannot describe, such as a point's coordinates or a call with two arguments,
// are checked by calling run directly.
class ArithmeticTest : public PrimitiveFixture {
 protected:
  void check(const Case &c) {
    // Prints the row with a failure, since all rows fail at the same source lines.
    SCOPED_TRACE(testing::Message() << c);
    std::vector<oop> values{makeOperand(c.receiver)};
    // A row without an argument pushes the receiver alone, so the primitive sees an argument count
    // of 0.
    if (c.argument.kind != Operand::None) values.push_back(makeOperand(c.argument));
    bool ok = run(c.primitive, values);
    // Stops this row on a mismatch, because result means nothing after a failed primitive.
    ASSERT_EQ(ok, c.outcome.kind != Outcome::Fails);
    switch (c.outcome.kind) {
      case Outcome::Fails: break;
      case Outcome::Integer:
        ASSERT_TRUE(isSmallInt(result));
        EXPECT_EQ(smallIntValue(result), c.outcome.integer);
        break;
      case Outcome::Boolean: EXPECT_EQ(result, c.outcome.integer ? trueOop : falseOop); break;
      case Outcome::Unsigned: {
        uint64_t value;
        ASSERT_TRUE(unsignedValueOf(result, &value));
        EXPECT_EQ(value, static_cast<uint64_t>(c.outcome.integer));
        // Normalised: a large integer only where a SmallInteger cannot hold it.
        EXPECT_EQ(isSmallInt(result), value < (1u << 30));
        break;
      }
      case Outcome::Real: {
        double value;
        ASSERT_TRUE(doubleOf(result, &value));
        // NaN is unequal even to itself, so it needs its own test.
        if (std::isnan(c.outcome.real)) {
          EXPECT_TRUE(std::isnan(value));
        } else {
          EXPECT_EQ(value, c.outcome.real);
          // 0.0 == -0.0 holds, so only the sign bit tells the two apart.
          EXPECT_EQ(std::signbit(value), std::signbit(c.outcome.real));
        }
        break;
      }
      case Outcome::Point:
        // Only the class is checked here; the coordinates are checked in the point test.
        ASSERT_FALSE(isSmallInt(result));
        EXPECT_EQ(classOf(result), splObj(ClassPoint));
        break;
    }
  }
  void checkAll(const std::vector<Case> &cases) {
    // A failed ASSERT returns from check alone, so the remaining rows still run.
    for (const Case &c : cases) check(c);
  }
};

// The range is -1073741824 to 1073741823, so negating Min already overflows.
constexpr int64_t Max = SmallIntegerMax, Min = SmallIntegerMin;

TEST_F(ArithmeticTest, SmallIntegerArithmeticChecksOverflowAndDivisors) {
  // For -7 and 2, primitive 12 rounds down to -4 and 11 gives the matching remainder 1, as -4 * 2
  // + 1 = -7, while 13 rounds toward zero to -3. Primitive 10 succeeds only when the division is
  // exact. 65537 * 65537 leaves 131073 in 32 bits, a valid SmallInteger, so overflow must be found
  // from the full product. L(5) fails because of its form, not its value.
  checkAll({
      {1, I(3), I(4), Int(7)},
      {1, I(Max), I(1), Fails},
      {1, I(Min), I(-1), Fails},
      {1, I(Max), I(Min), Int(-1)},
      {1, I(3), Nil, Fails},
      {1, F(1.0), I(1), Fails},
      {1, L(5), I(1), Fails},
      {2, I(5), I(7), Int(-2)},
      {2, I(Min), I(1), Fails},
      {2, I(0), I(Min), Fails},
      {9, I(16384), I(65536), Fails},
      {9, I(0), I(Max), Int(0)},
      {9, I(Min), I(0), Int(0)},
      {9, I(-32768), I(32768), Int(Min)},
      {9, I(32768), I(32768), Fails},
      {9, I(Min), I(-1), Fails},
      {9, I(65537), I(65537), Fails},
      {10, I(7), I(2), Fails},
      {10, I(6), I(3), Int(2)},
      {10, I(-6), I(3), Int(-2)},
      {10, I(6), I(0), Fails},
      {10, I(Min), I(-1), Fails},
      {11, I(-7), I(2), Int(1)},
      {11, I(7), I(-2), Int(-1)},
      {11, I(-7), I(-2), Int(-1)},
      {11, I(-6), I(2), Int(0)},
      {11, I(7), I(0), Fails},
      {11, I(Min), I(-1), Int(0)},
      {12, I(-7), I(2), Int(-4)},
      {12, I(7), I(-2), Int(-4)},
      {12, I(-7), I(-2), Int(3)},
      {12, I(7), I(2), Int(3)},
      {12, I(0), I(-5), Int(0)},
      {12, I(-6), I(3), Int(-2)},
      {12, I(Min), I(-1), Fails},
      {12, I(1), I(0), Fails},
      {13, I(-7), I(2), Int(-3)},
      {13, I(7), I(-2), Int(-3)},
      {13, I(Min), I(-1), Fails},
      {13, I(1), I(0), Fails},
      {13, I(1), F(1.0), Fails},
  });
}

TEST_F(ArithmeticTest, ComparisonsTakeSmallIntegersAndEqualityPositive32BitValues) {
  // Primitives 3 to 6 take SmallIntegers only. 7 and 8 also take positive large integers of up to
  // 32 bits and compare by value, so L(5) equals I(5). -1 and 0xFFFFFFFF share a 32-bit pattern,
  // so that pair must fail and not answer true.
  checkAll({
      {3, I(1), I(2), Bool(true)},
      {3, I(2), I(2), Bool(false)},
      {4, I(Max), I(Min), Bool(true)},
      {5, I(2), I(2), Bool(true)},
      {5, I(3), I(2), Bool(false)},
      {6, I(1), I(2), Bool(false)},
      {6, I(-1), I(-1), Bool(true)},
      {3, I(1), L(1u << 30), Fails},
      {4, F(2.0), I(1), Fails},
      {5, I(1), Nil, Fails},
      {7, I(3), I(3), Bool(true)},
      {7, I(-3), I(-3), Bool(true)},
      {8, I(3), I(4), Bool(true)},
      {7, L(1u << 30), L(1u << 30), Bool(true)},
      {8, L(0x80000000u), L(0x80000000u), Bool(false)},
      {7, L(5), I(5), Bool(true)},
      {8, I(5), L(6), Bool(true)},
      {7, I(-1), L(0xFFFFFFFFu), Fails},
      {7, Large5Bytes, I(1), Fails},
      {7, I(1), ByteArray4, Fails},
      {8, I(3), Nil, Fails},
  });
}

TEST_F(ArithmeticTest, BitOperationsWorkOnPositive32BitValues) {
  // Primitive 17 shifts left for a positive count and right for a negative one: 5 by -1 gives 2. A
  // left shift that loses bits fails: 1 by 31 gives 0x80000000, but 3 by 31 needs 33 bits. Counts
  // beyond 31 either way fail, even for a receiver of 0. Negative operands are refused throughout.
  checkAll({
      {14, I(-1), I(1), Fails},
      {14, I(12), I(10), U32(8)},
      {14, L(0xFFFFFFFFu), I(255), U32(255)},
      {15, L(0x80000000u), I(1), U32(0x80000001u)},
      {15, I(1 << 29), I(1 << 28), U32(0x30000000u)},
      {16, L(0xFFFFFFFFu), L(0xFFFFFFFFu), U32(0)},
      {16, L(0xFFFFFFFFu), I(1), U32(0xFFFFFFFEu)},
      {14, Large5Bytes, I(1), Fails},
      {15, I(1), ByteArray4, Fails},
      {16, I(1), Nil, Fails},
      {17, I(1), I(30), U32(1u << 30)},
      {17, I(1), I(31), U32(0x80000000u)},
      {17, I(3), I(31), Fails},
      {17, I(1), I(32), Fails},
      {17, I(0), I(Max), Fails},
      {17, I(5), I(-1), U32(2)},
      {17, L(0x80000000u), I(-31), U32(1)},
      {17, L(0xFFFFFFFFu), I(-4), U32(0x0FFFFFFFu)},
      {17, I(1), I(-32), Fails},
      {17, I(1), I(Min), Fails},
      {17, I(-1), I(1), Fails},
      {17, I(1), L(5), Fails},
      {17, I(0), I(31), U32(0)},
  });
}

TEST_F(ArithmeticTest, MakePointTakesANumberReceiverAndAnyArgument) {
  checkAll({
      {18, I(3), I(4), MakesPoint},
      {18, F(1.5), Nil, MakesPoint},
      {18, Nil, I(1), Fails},
      {18, L(1u << 31), I(1), Fails},
  });
  // The argument is stored without conversion: field 0 holds the receiver 3 and field 1 a Float.
  // 0.25 is exact in binary, so equality is a fair test.
  ASSERT_TRUE(run(18, {smallIntFor(3), floatObject(0.25)}));
  EXPECT_EQ(fetchPointer(result, 0), smallIntFor(3));
  double y;
  ASSERT_TRUE(doubleOf(fetchPointer(result, 1), &y));
  EXPECT_EQ(y, 0.25);
}

TEST_F(ArithmeticTest, FloatArithmeticAcceptsSmallIntegerOperands) {
  // Primitive 40 takes only a SmallInteger; the others accept a SmallInteger or a Float on either
  // side, but no large integer. Overflow answers infinity, while dividing by any zero, -0.0
  // included, fails. -0.5 times 0 must keep its sign and give -0.0.
  checkAll({
      {40, I(-7), NoArgument, Real(-7.0)},
      {40, I(Max), NoArgument, Real(double(Max))},
      {40, F(1.0), NoArgument, Fails},
      {41, F(1.5), F(2.25), Real(1.5 + 2.25)},
      {41, I(3), F(0.1), Real(3 + 0.1)},
      {41, I(3), I(4), Real(7.0)},
      {41, F(1.0), Nil, Fails},
      {41, L(1u << 30), F(1.0), Fails},
      {42, F(0.3), F(0.1), Real(0.3 - 0.1)},
      {42, F(Inf), F(Inf), Real(NaN)},
      {49, F(1e308), F(10.0), Real(Inf)},
      {49, F(-0.5), I(0), Real(-0.0)},
      {50, F(1.0), F(3.0), Real(1.0 / 3.0)},
      {50, F(1.0), F(0.0), Fails},
      {50, F(1.0), F(-0.0), Fails},
      {50, F(1.0), I(0), Fails},
      {50, F(1.0), F(Inf), Real(0.0)},
      {50, F(-1.0), F(Inf), Real(-0.0)},
      {50, F(1.0), F(NaN), Real(NaN)},
      {50, I(7), I(2), Real(3.5)},
  });
}

TEST_F(ArithmeticTest, FloatComparisonsFollowTheNaNRules) {
  // With a NaN operand 43, 44, 45 and 47 answer false, but 46 and 48 answer true. 46 thus behaves
  // as the negation of 43, not as C++ >=, which is false for NaN.
  checkAll({
      {43, F(1.0), I(2), Bool(true)},
      {44, F(1.0), I(2), Bool(false)},
      {45, F(2.0), F(2.0), Bool(true)},
      {46, F(2.0), F(2.0), Bool(true)},
      {46, F(1.0), F(2.0), Bool(false)},
      {47, I(2), F(2.0), Bool(true)},
      {47, F(0.0), F(-0.0), Bool(true)},
      {48, F(1.0), F(2.0), Bool(true)},
      {43, F(NaN), F(1.0), Bool(false)},
      {44, F(NaN), F(1.0), Bool(false)},
      {45, F(NaN), F(1.0), Bool(false)},
      {46, F(NaN), F(1.0), Bool(true)},
      {46, F(1.0), F(NaN), Bool(true)},
      {47, F(NaN), F(NaN), Bool(false)},
      {48, F(NaN), F(NaN), Bool(true)},
      {43, F(1.0), Nil, Fails},
      {47, Nil, F(1.0), Fails},
  });
}

TEST_F(ArithmeticTest, TruncatedFailsOutsideTheSmallIntegerRange) {
  // The fraction is dropped before the range counts, so 1073741823.99 gives Max and -1073741824.99
  // gives Min, while the next whole numbers fail. C++ leaves converting NaN or an out-of-range
  // double to an integer undefined, so those inputs must fail and not answer some number.
  checkAll({
      {51, F(2.5), NoArgument, Int(2)},
      {51, F(-2.5), NoArgument, Int(-2)},
      {51, F(-0.5), NoArgument, Int(0)},
      {51, F(1073741823.99), NoArgument, Int(Max)},
      {51, F(-1073741824.99), NoArgument, Int(Min)},
      {51, F(1073741824.0), NoArgument, Fails},
      {51, F(-1073741825.0), NoArgument, Fails},
      {51, F(1.0e10), NoArgument, Fails},
      {51, F(1.0e300), NoArgument, Fails},
      {51, F(NaN), NoArgument, Fails},
      {51, F(Inf), NoArgument, Fails},
      {51, F(-Inf), NoArgument, Fails},
      {51, I(3), NoArgument, Fails},
  });
}

TEST_F(ArithmeticTest, FloatFunctionsMatchTheStandardLibrary) {
  // Receives the integer part from modf, which no row uses.
  double whole;
  // Primitive 53 answers the binary exponent: 0.75 is 1.5 * 2^-1, so -1, and 8.0 gives 3. Zero
  // also gives -1, one less than the exponent 0 that frexp reports for it. Extreme counts for 54
  // run to infinity or zero and do not fail. The square root of -1.0 fails, whereas its logarithm
  // succeeds with NaN.
  checkAll({
      {52, F(2.75), NoArgument, Real(std::modf(2.75, &whole))},
      {52, F(-2.5), NoArgument, Real(-0.5)},
      {52, F(Inf), NoArgument, Real(std::modf(Inf, &whole))},
      {52, I(1), NoArgument, Fails},
      {53, F(8.0), NoArgument, Int(3)},
      {53, F(0.75), NoArgument, Int(-1)},
      {53, F(0.0), NoArgument, Int(-1)},
      {53, F(-3.0), NoArgument, Int(1)},
      {53, F(std::numeric_limits<double>::denorm_min()), NoArgument, Int(-1074)},
      {53, F(Inf), NoArgument, Fails},
      {53, F(NaN), NoArgument, Fails},
      {54, F(1.5), I(3), Real(std::ldexp(1.5, 3))},
      {54, F(1.0), I(-1074), Real(std::ldexp(1.0, -1074))},
      {54, F(1.0), I(Max), Real(Inf)},
      {54, F(1.0), I(Min), Real(0.0)},
      {54, F(1.0), F(2.0), Fails},
      {54, I(1), I(1), Fails},
      {55, F(2.0), NoArgument, Real(std::sqrt(2.0))},
      {55, F(-0.0), NoArgument, Real(-0.0)},
      {55, F(-1.0), NoArgument, Fails},
      {55, F(NaN), NoArgument, Real(NaN)},
      {55, I(4), NoArgument, Fails},
      {56, F(0.5), NoArgument, Real(std::sin(0.5))},
      {57, F(2.0), NoArgument, Real(std::atan(2.0))},
      {58, F(10.0), NoArgument, Real(std::log(10.0))},
      {58, F(-1.0), NoArgument, Real(NaN)},
      {58, F(0.0), NoArgument, Real(-Inf)},
      {59, F(1.0), NoArgument, Real(std::exp(1.0))},
      {59, F(1000.0), NoArgument, Real(Inf)},
      {56, I(0), NoArgument, Fails},
  });
}

// The dispatcher refuses an argument count the routine does not take, so a
// malformed method cannot make a routine read below its receiver.
TEST_F(ArithmeticTest, WrongArgumentCountsFail) {
  // Covers one argument too few for primitive 1 and one too many for 40 and 55.
  checkAll({
      {1, I(1), NoArgument, Fails},
      {40, I(1), I(2), Fails},
      {55, F(4.0), F(1.0), Fails},
  });
  // A Case holds at most one argument, so two arguments need a direct call.
  EXPECT_FALSE(run(1, {smallIntFor(1), smallIntFor(2), smallIntFor(3)}));
}

}  // namespace
