// The large-integer primitives against GMP on random operands: every sign,
// sizes from one digit to 8 KB on both sides of the limb and Karatsuba
// boundaries, operands with leading zero digits and SmallIntegers. Each
// answer is checked for its value, its class and, where the primitive fixes
// it, its length or its normal form.
#include <algorithm>
#include <string>

#include "plugins/RidurIdaravid/limbs.h"
#include "tests/largeint/gmpvalues.h"
#include "tests/largeint/largeintfixture.h"

namespace {

// An operand as the test made it: the number, and how the image holds it.
struct Operand {
  Mpz value;
  oop object;
  std::vector<uint8_t> digits;  // as stored: SmallIntegers as 1-4 digits
  bool isSmall;

  bool negative() const { return mpz_sgn(value.z) < 0; }
  size_t significant() const { return significantLength({digits.data(), digits.size()}); }
};

class LargeIntOracleTest : public LargeIntFixture {
 protected:
  void SetUp() override {
    LargeIntFixture::SetUp();
    gmp_randinit_default(random_);
  }
  void TearDown() override {
    gmp_randclear(random_);
    LargeIntFixture::TearDown();
  }

  // A number of `bytes` digits (long runs of ones and zeros on odd seeds, to
  // reach every carry and borrow), of that sign, held as a SmallInteger
  // when it fits and asSmall is set, else with `padding` leading zeros.
  Operand make(size_t bytes, bool negative, size_t padding, bool asSmall, uint32_t seed) {
    // Seeding anew for each draw makes the number depend on the arguments alone, so a failing case
    // gets the same operand whatever ran before it.
    gmp_randseed_ui(random_, seed);
    Operand o;
    if (seed & 1) mpz_rrandomb(o.value.z, random_, 8 * bytes);
    else mpz_urandomb(o.value.z, random_, 8 * bytes);
    if (negative) mpz_neg(o.value.z, o.value.z);
    return made(o, padding, asSmall);
  }
  static Operand of(const Mpz &v, size_t padding, bool asSmall) {
    Operand o;
    o.value = v;
    return made(o, padding, asSmall);
  }
  static Operand made(Operand &o, size_t padding, bool asSmall) {
    // asSmall is only a request: 2^30 - 1 becomes a SmallInteger, while 2^30 stays large. A
    // SmallInteger takes no padding.
    o.isSmall = asSmall && fitsSmallInteger(o.value.z);
    std::vector<uint8_t> m = magnitudeBytes(o.value.z);
    // Zero exports as no bytes at all. It is given one zero digit, since the lengths expected in
    // checkPair and checkShifts are worked out from digits.size().
    if (m.empty()) m.push_back(0);
    if (o.isSmall) {
      o.object = smallIntFor(static_cast<int32_t>(mpz_get_si(o.value.z)));
      o.digits = m;
    } else {
      // Digits are stored lowest first, so zeros put at the end are leading zeros and leave the
      // value alone.
      m.insert(m.end(), padding, 0);
      o.object = large(o.negative(), m);
      o.digits = m;
    }
    return o;
  }

  // The value of a SmallInteger or a large integer of exactly its class.
  static bool read(oop value, Mpz *out) {
    if (isSmallInt(value)) {
      mpz_set_si(out->z, smallIntValue(value));
      return true;
    }
    bool negative = isLarge(value, true);
    if (!negative && !isLarge(value, false)) return false;
    fromMagnitude(out->z, negative, firstByteOf(value), byteCountOf(value));
    return true;
  }
  static bool normalized(oop value) {
    if (isSmallInt(value)) return true;
    Mpz v;
    // The byte count is tested before the top digit is read, as an empty object has none. A value
    // that would fit a SmallInteger is not normal as a large integer, even without leading zeros.
    return read(value, &v) && byteCountOf(value) > 0 && firstByteOf(value)[byteCountOf(value) - 1] != 0 &&
           !fitsSmallInteger(v.z);
  }
  // The result is the large integer of that sign, value and length.
  static ::testing::AssertionResult isLargeValue(oop value, const Mpz &expected, bool negative, size_t length) {
    Mpz got;
    if (isSmallInt(value) || !isLarge(value, negative)) return ::testing::AssertionFailure() << "not of its class";
    read(value, &got);
    if (byteCountOf(value) != length)
      return ::testing::AssertionFailure() << byteCountOf(value) << " digits, not " << length;
    // Signs are left out here: the class has already settled the sign, and callers may pass an
    // expected value made from absolute operands.
    if (mpz_cmpabs(got.z, expected.z) != 0) return ::testing::AssertionFailure() << "another magnitude";
    return ::testing::AssertionSuccess();
  }
  static ::testing::AssertionResult isNormalValue(oop value, const Mpz &expected) {
    Mpz got;
    if (!read(value, &got) || !normalized(value)) return ::testing::AssertionFailure() << "not normalized";
    if (mpz_cmp(got.z, expected.z) != 0)
      return ::testing::AssertionFailure() << mpz_get_str(nullptr, 16, got.z) << " not "
                                           << mpz_get_str(nullptr, 16, expected.z);
    return ::testing::AssertionSuccess();
  }

  void checkPair(const Operand &a, const Operand &b, const std::string &what);
  void checkShifts(const Operand &a, const std::string &what);

  gmp_randstate_t random_;
};

Mpz absOf(const Mpz &v) {
  Mpz r;
  mpz_abs(r.z, v.z);
  return r;
}

// Runs each two-operand primitive on a and b, which may be the same operand. A failed ASSERT
// leaves only this function, so the caller still goes on to its next check.
void LargeIntOracleTest::checkPair(const Operand &a, const Operand &b, const std::string &what) {
  Mpz ma = absOf(a.value), mb = absOf(b.value), expected;

  ASSERT_TRUE(runNamed("primDigitAdd", {a.object, b.object})) << what;
  mpz_add(expected.z, ma.z, mb.z);
  size_t longer = std::max(a.digits.size(), b.digits.size());
  // Addition adds magnitudes under a's class and does not normalize. The answer is as long as the
  // longer operand as stored, plus one digit on a carry: 255 + 1 needs two digits where the
  // operands have one. Leading zeros in an operand can absorb that carry.
  bool carry = magnitudeBytes(expected.z).size() > longer;
  EXPECT_TRUE(isLargeValue(result, expected, a.negative(), longer + carry)) << what << " add";

  ASSERT_TRUE(runNamed("primDigitSubtractWith", {nilOop, a.object, b.object})) << what;
  mpz_sub(expected.z, ma.z, mb.z);
  // The difference of the magnitudes takes a's sign, whatever b's sign is: for -5 and 7 it is 5 -
  // 7 = -2, turned to 2.
  if (a.negative()) mpz_neg(expected.z, expected.z);
  EXPECT_TRUE(isNormalValue(result, expected)) << what << " subtract";

  // The flag alone sets the product's sign; the operands' own signs play no part.
  for (bool neg : {false, true}) {
    ASSERT_TRUE(runNamed("primDigitMultiplyNegative", {a.object, b.object, neg ? trueOop : falseOop})) << what;
    mpz_mul(expected.z, ma.z, mb.z);
    if (neg) mpz_neg(expected.z, expected.z);
    EXPECT_TRUE(isNormalValue(result, expected)) << what << " multiply";
  }

  // The parity of the stored lengths picks the quotient's sign, so it does not depend on the
  // operands' signs and one division per pair is enough.
  bool neg = (a.digits.size() + b.digits.size()) & 1;
  bool ok = runNamed("primDigitDivWithNegative", {nilOop, a.object, b.object, neg ? trueOop : falseOop});
  ASSERT_EQ(ok, mpz_sgn(mb.z) != 0) << what << " divide";
  if (ok) {
    Mpz q, r;
    mpz_tdiv_qr(q.z, r.z, ma.z, mb.z);
    oop quotient = fetchPointer(result, 0), remainder = fetchPointer(result, 1);
    // Quotient and remainder are not normalized, so their lengths follow from the operands'
    // significant digits. Dividing 2^40 (6 digits) by 2^16 (3 digits) gives a quotient of 6 - 3 +
    // 1 = 4 digits and a remainder of 3 zero digits. A dividend with fewer digits than the divisor
    // is itself the remainder, with at least one digit.
    if (a.significant() < b.significant()) {
      EXPECT_TRUE(isSmallInt(quotient) && smallIntValue(quotient) == 0) << what << " quotient";
      EXPECT_TRUE(isLargeValue(remainder, r, a.negative(), std::max<size_t>(a.significant(), 1))) << what;
    } else {
      EXPECT_TRUE(isLargeValue(quotient, q, neg, a.significant() - b.significant() + 1)) << what << " quotient";
      EXPECT_TRUE(isLargeValue(remainder, r, a.negative(), b.significant())) << what << " remainder";
    }
  }

  const std::pair<const char *, void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr)> logic[] = {
      {"primDigitBitAnd", mpz_and}, {"primDigitBitOr", mpz_ior}, {"primDigitBitXor", mpz_xor}};
  for (const auto &[function, op] : logic) {
    bool anyNegative = a.negative() || b.negative();
    // GMP would treat a negative operand as two's complement, but the primitive must refuse it, so
    // there is no answer to compare.
    ASSERT_EQ(runNamed(function, {a.object, b.object}), !anyNegative) << what << " " << function;
    if (anyNegative) continue;
    op(expected.z, a.value.z, b.value.z);
    EXPECT_TRUE(isNormalValue(result, expected)) << what << " " << function;
  }

  ASSERT_TRUE(runNamed("primDigitCompare", {a.object, b.object})) << what;
  // Two SmallIntegers compare with their signs. A SmallInteger is below a large integer whatever
  // their values, so a large 5 is above a small 7. Two large integers compare by magnitude,
  // whatever their classes.
  int order = a.isSmall && b.isSmall ? mpz_cmp(a.value.z, b.value.z)
              : a.isSmall != b.isSmall ? (a.isSmall ? -1 : 1)
                                       : mpz_cmp(ma.z, mb.z);
  EXPECT_EQ(smallIntValue(result), (order > 0) - (order < 0)) << what << " compare";
}

void LargeIntOracleTest::checkShifts(const Operand &a, const std::string &what) {
  Mpz ma = absOf(a.value), expected;
  // Leading zeros count here, so a shift by -bits clears the whole object, and one by -bits + 3
  // leaves three bits at most.
  int64_t bits = static_cast<int64_t>(8 * a.digits.size());
  const int64_t shifts[] = {0, 1, 7, 8, 9, 63, 64, 65, 200, -1, -7, -8, -9, -64, -bits + 3, -bits, -bits - 5};
  for (int64_t n : shifts) {
    ASSERT_TRUE(runNamed("primDigitBitShift", {a.object, smallIntFor(static_cast<int32_t>(n))})) << what << " " << n;
    std::string at = what + " shift " + std::to_string(n);
    if (n >= 0) {
      mpz_mul_2exp(expected.z, ma.z, static_cast<mp_bitcnt_t>(n));
      // Zero needs its own case because mpz_sizeinbase gives 1 for it, which would make the length
      // below wrong.
      if (mpz_sgn(ma.z) == 0) {
        EXPECT_TRUE(isSmallInt(result) && smallIntValue(result) == 0) << at;
      } else {
        // A left shift always answers a large integer, even for n = 0, cut to the digits it needs:
        // 3 has 2 bits, so shifted by 14 it takes (2 + 14 + 7) / 8 = 2 digits.
        size_t length = (mpz_sizeinbase(ma.z, 2) + static_cast<size_t>(n) + 7) / 8;
        EXPECT_TRUE(isLargeValue(result, expected, a.negative(), length)) << at;
      }
    } else {
      // The magnitude is shifted and the sign put back afterwards, so -3 shifted by -1 gives -1,
      // not the -2 of a flooring shift.
      mpz_tdiv_q_2exp(expected.z, ma.z, static_cast<mp_bitcnt_t>(-n));
      if (a.negative()) mpz_neg(expected.z, expected.z);
      EXPECT_TRUE(isNormalValue(result, expected)) << at;
    }
  }
  for (int32_t from : {1, 5, 8, 9, 64}) {
    for (int32_t span : {0, 3, 8, 100}) {
      int32_t to = from + span;
      ASSERT_TRUE(runNamed("primAnyBitFromTo", {a.object, smallIntFor(from), smallIntFor(to)}));
      bool any = false;
      // The primitive numbers bits from 1 and includes both ends, while GMP numbers them from 0.
      // Bits above the top read as 0 because ma is not negative.
      for (int32_t bit = from; bit <= to; bit++) any = any || mpz_tstbit(ma.z, static_cast<mp_bitcnt_t>(bit - 1));
      EXPECT_EQ(result == trueOop, any) << what << " bits " << from << ".." << to;
    }
  }
}

// Digit counts around the limb size and the Karatsuba threshold, and large
// ones; the pairs mix balanced and unbalanced lengths.
constexpr size_t K = KaratsubaThreshold * LimbBytes;
const std::pair<size_t, size_t> SizePairs[] = {
    {1, 1},     {2, 1},         {3, 3},         {4, 4},     {5, 4},     {7, 9},         {8, 8},
    {9, 8},     {16, 1},        {17, 16},       {31, 2},    {64, 33},   {K - 1, K - 1}, {K, K},
    {K + 1, K}, {2 * K, K - 1}, {2 * K + 3, K}, {500, 17},  {1024, 1024}, {1025, 1000}, {4096, 4096},
    {4096, 1},  {8192, 200},    {8192, 8192},   {3000, 2999}, {100, 3000},
};

TEST_F(LargeIntOracleTest, RandomOperandsAgreeWithGmp) {
  for (const auto &[sizeA, sizeB] : SizePairs) {
    // Pairs such as 1024x1024 get only 4 seeds to save time. Seeds 0 to 3 still cover all four
    // sign combinations, but without padding or SmallIntegers.
    uint32_t seeds = sizeA * sizeB > 1000000 ? 4 : 24;
    for (uint32_t seed = 0; seed < seeds; seed++) {
      bool negA = seed & 1, negB = seed & 2;
      // Each group of four seeds shares one padding: none, then a, then b, and round again.
      size_t padA = (seed >> 2) % 3 == 1 ? 2 : 0, padB = (seed >> 2) % 3 == 2 ? 3 : 0;
      Operand a = make(sizeA, negA, padA, seed & 8, 2 * seed + 1000 * sizeA + 1);
      Operand b = make(sizeB, negB, padB, seed & 16, 2 * seed + 1000 * sizeB + 7919);
      std::string what = std::to_string(sizeA) + "x" + std::to_string(sizeB) + " seed " + std::to_string(seed);
      checkPair(a, b, what);
      checkPair(b, a, what + " swapped");
      checkPair(a, a, what + " equal");
      checkShifts(a, what);
      reclaim();
    }
  }
}

// The SmallInteger range's edges, and the values just past them, both as
// SmallIntegers where they fit and as (unnormalized) large integers.
TEST_F(LargeIntOracleTest, BoundaryValuesAgreeWithGmp) {
  const long edges[] = {0, 1, -1, 255, 256, -256, 65535, (1L << 30) - 1, 1L << 30, -(1L << 30), -(1L << 30) - 1,
                        (1L << 31), (1L << 32) - 1, 1L << 32, -(1L << 32) - 1};
  for (long x : edges) {
    for (long y : edges) {
      for (int form = 0; form < 4; form++) {
        // Bit 0 of form picks which operand is given leading zeros, and bit 1 which one may be a
        // SmallInteger. In form 2, a is small if it fits and b is large with two leading zeros.
        Operand a = of(Mpz(x), form & 1 ? 1 : 0, form & 2), b = of(Mpz(y), form & 1 ? 0 : 2, !(form & 2));
        std::string what = std::to_string(x) + " and " + std::to_string(y) + " form " + std::to_string(form);
        checkPair(a, b, what);
        checkShifts(a, what);
      }
    }
    reclaim();
  }
}

}  // namespace
