// The digital-signature module: its in-place product and quotient against
// GMP, its SHA-1 block function against OpenSSL, and the operands it must
// refuse without touching anything.
#include <openssl/sha.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "plugins/VAZAzuva/dsa.h"
#include "tests/largeint/gmpvalues.h"
#include "tests/largeint/modulefixture.h"

namespace {

// Runs the module's primitives on heap integers whose digits are bytes, lowest first, and compares
// them with reference results. The GMP random state lives as long as one test.
class DsaTest : public ModuleFixture {
 protected:
  DsaTest() : ModuleFixture("VAZAzuva") {}
  void SetUp() override {
    ModuleFixture::SetUp();
    gmp_randinit_default(random_);
  }
  void TearDown() override {
    // The state is released before the base class takes down the heap, in the reverse order of
    // SetUp.
    gmp_randclear(random_);
    ModuleFixture::TearDown();
  }

  // Gives n digits that depend on n and the seed alone, because the generator is seeded on each
  // call. Odd seeds use mpz_rrandomb, whose long runs of ones and zeros provoke long carries and
  // borrows; even seeds give uniform bits. A value with fewer digits is padded with zeros at the
  // high end, so the operand keeps the exact length the test asks for.
  std::vector<uint8_t> randomDigits(size_t n, uint32_t seed) {
    gmp_randseed_ui(random_, seed);
    Mpz v;
    if (seed & 1) mpz_rrandomb(v.z, random_, 8 * n);
    else mpz_urandomb(v.z, random_, 8 * n);
    std::vector<uint8_t> d = magnitudeBytes(v.z);
    d.resize(n, 0);
    return d;
  }
  static Mpz valueOf(const std::vector<uint8_t> &d) {
    Mpz v;
    fromMagnitude(v.z, false, d.data(), d.size());
    return v;
  }
  static oop words(uint32_t count) { return allocate(splObj(ClassBitmap), count); }
  static uint32_t *wordsOf(oop w) { return reinterpret_cast<uint32_t *>(firstByteOf(w)); }

  // The SHA-1 digest of the message through the module: padding and
  // length as the image adds them, one expansion and one compression per
  // block.
  std::vector<uint8_t> digestThroughModule(const std::vector<uint8_t> &message) {
    // A message of 3 bytes gets 0x80, 52 zeros and 8 length bytes, one block in all. At 56 bytes
    // the length no longer fits after the 0x80, so the zeros run on to 120 and a second block is
    // needed.
    std::vector<uint8_t> padded = message;
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    uint64_t bits = 8 * static_cast<uint64_t>(message.size());
    // The length is counted in bits and stored highest byte first.
    for (int i = 7; i >= 0; i--) padded.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    // The three objects are reused for every block. The state must carry over, as each compression
    // starts from the result of the one before.
    oop schedule = words(80), state = words(5), block = large(false, std::vector<uint8_t>(64));
    // The initial state that the SHA-1 standard prescribes.
    const uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::memcpy(wordsOf(state), initial, sizeof initial);
    for (size_t at = 0; at < padded.size(); at += 64) {
      std::memcpy(firstByteOf(block), padded.data() + at, 64);
      // Expansion comes first: it fills the 80 words that the compression then reads, and a
      // schedule left from the previous block would give a wrong digest.
      EXPECT_TRUE(runNamed("primitiveExpandBlock", {nilOop, block, schedule}));
      EXPECT_TRUE(runNamed("primitiveHashBlock", {nilOop, schedule, state}));
    }
    std::vector<uint8_t> digest;
    // The state is held as native words, while a digest lists each word highest byte first.
    for (int i = 0; i < 5; i++)
      for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(static_cast<uint8_t>(wordsOf(state)[i] >> shift));
    return digest;
  }
  static std::vector<uint8_t> openSslDigest(const std::vector<uint8_t> &message) {
    std::vector<uint8_t> digest(SHA_DIGEST_LENGTH);
    SHA1(message.data(), message.size(), digest.data());
    return digest;
  }

  gmp_randstate_t random_;
};

TEST_F(DsaTest, ProductsAgreeWithGmp) {
  const std::pair<size_t, size_t> sizes[] = {{1, 1}, {1, 20}, {20, 20}, {64, 65}, {128, 128}, {300, 7}};
  for (const auto &[n1, n2] : sizes) {
    for (uint32_t seed = 0; seed < 16; seed++) {
      // The added 1 gives factors of equal length seeds of opposite parity, so one has long runs
      // of bits and the other is uniform.
      std::vector<uint8_t> d1 = randomDigits(n1, seed * 31 + n1), d2 = randomDigits(n2, seed * 17 + n2 + 1);
      // A zero factor with its full number of digits, which the padding rule allows.
      if (seed == 3) std::fill(d1.begin(), d1.end(), 0);
      // The product must have exactly n1 + n2 digits, even when the high ones end up zero; the
      // primitive refuses other lengths.
      oop product = large(false, std::vector<uint8_t>(n1 + n2));
      ASSERT_TRUE(runNamed("primitiveBigMultiply", {nilOop, large(false, d1), large(false, d2), product}));
      EXPECT_EQ(result, nilOop) << "answers the receiver";
      Mpz expected;
      mpz_mul(expected.z, valueOf(d1).z, valueOf(d2).z);
      EXPECT_EQ(mpz_cmp(valueOf(digitsOf(product)).z, expected.z), 0) << n1 << "x" << n2 << " seed " << seed;
      reclaim();
    }
  }
}

// The caller's side of the division: a divisor whose top byte is at least
// 128, and a dividend one zero byte longer than the number, so that every
// quotient digit fits a byte.
TEST_F(DsaTest, QuotientsAgreeWithGmp) {
  const std::pair<size_t, size_t> sizes[] = {{2, 2}, {3, 2}, {20, 2}, {21, 20}, {64, 20}, {129, 64}, {300, 3}};
  for (const auto &[m, n] : sizes) {
    for (uint32_t seed = 0; seed < 16; seed++) {
      std::vector<uint8_t> dividend = randomDigits(m, seed * 13 + m), divisor = randomDigits(n, seed * 7 + n + 5);
      divisor[n - 1] |= 0x80;
      dividend.push_back(0);
      // The quotient has one digit for each place the dividend is longer than the divisor: 20 by 2
      // digits becomes 21 by 2 with the added zero, which makes 19.
      oop rem = large(false, dividend), quo = large(false, std::vector<uint8_t>(dividend.size() - n));
      ASSERT_TRUE(runNamed("primitiveBigDivide", {nilOop, rem, large(false, divisor), quo}));
      Mpz q, r;
      // The vector still holds the original dividend, as the primitive changed the heap copy in
      // rem.
      mpz_tdiv_qr(q.z, r.z, valueOf(dividend).z, valueOf(divisor).z);
      std::vector<uint8_t> low = digitsOf(rem);
      // The division leaves the remainder in the low n digits of the dividend object, so the
      // comparison stops there.
      low.resize(n);
      std::string what = std::to_string(m) + "/" + std::to_string(n) + " seed " + std::to_string(seed);
      EXPECT_EQ(mpz_cmp(valueOf(digitsOf(quo)).z, q.z), 0) << what;
      EXPECT_EQ(mpz_cmp(valueOf(low).z, r.z), 0) << what;
      reclaim();
    }
  }
}

TEST_F(DsaTest, EdgeCases) {
  oop product = large(false, std::vector<uint8_t>(5, 0));
  ASSERT_TRUE(runNamed("primitiveBigMultiply", {nilOop, large(false, {0, 0}), large(false, {9, 8, 7}), product}));
  EXPECT_EQ(digitsOf(product), std::vector<uint8_t>(5, 0)) << "a zero factor";

  std::vector<uint8_t> dividend = {1, 2, 3};
  // 0x55 marks the quotient. Dividend and divisor both have three digits, so there is no quotient
  // digit to compute and the mark must survive.
  oop rem = large(false, dividend), quo = large(false, {0x55});
  ASSERT_TRUE(runNamed("primitiveBigDivide", {nilOop, rem, large(false, {4, 5, 0x80}), quo}));
  EXPECT_EQ(digitsOf(rem), dividend) << "no step when the dividend is no longer";
  EXPECT_EQ(digitsOf(quo), std::vector<uint8_t>{0x55});

  // The index counts from 1 at the lowest digit. A zero, and even an integer without digits,
  // answers 1 and not 0.
  const std::pair<std::vector<uint8_t>, int32_t> highest[] = {{{5, 0}, 1}, {{0, 5}, 2}, {{0, 0}, 1}, {{}, 1}};
  for (const auto &[digits, index] : highest) {
    // The integer is the receiver here, where the other calls pass nil first and the operands
    // after it.
    ASSERT_TRUE(runNamed("primitiveHighestNonZeroDigitIndex", {large(false, digits)}));
    EXPECT_EQ(result, smallIntFor(index)) << digits.size();
  }
  ASSERT_TRUE(runNamed("primitiveHasSecureHashPrimitive", {nilOop}));
  EXPECT_EQ(result, trueOop);
}

// Every bad operand fails and leaves the in-place targets as they were.
TEST_F(DsaTest, BadOperandsFailAndChangeNothing) {
  struct Bad {
    const char *what;
    const char *function;
    // A function rather than a list, so that a case's objects are allocated just before its call
    // and after the reclaim that closes the previous case.
    std::function<std::vector<oop>()> operands;
  };
  auto lp = [](std::vector<uint8_t> d) { return large(false, d); };
  // The other operands are kept the right size, so that the named defect stands alone. Dividing
  // four digits by two needs a two-digit quotient, as the divisor cases supply; the case of a
  // short quotient divides five digits by two and offers two digits where three are needed.
  const Bad cases[] = {
      {"product one byte short", "primitiveBigMultiply", [=] { return std::vector<oop>{nilOop, lp({1, 2}), lp({3}), lp({9, 9})}; }},
      {"product one byte long", "primitiveBigMultiply",
       [=] { return std::vector<oop>{nilOop, lp({1, 2}), lp({3}), lp({9, 9, 9, 9})}; }},
      {"a negative factor", "primitiveBigMultiply",
       [=] { return std::vector<oop>{nilOop, large(true, {1, 2}), lp({3}), lp({9, 9, 9})}; }},
      {"a SmallInteger factor", "primitiveBigMultiply",
       [=] { return std::vector<oop>{nilOop, smallIntFor(3), lp({3}), lp({9, 9})}; }},
      {"a ByteArray product", "primitiveBigMultiply",
       [=] {
         // Three bytes is the correct length for factors of two digits and one, so the class is
         // what must be refused.
         oop b = allocate(splObj(ClassByteArray), 3);
         std::memset(firstByteOf(b), 9, 3);
         return std::vector<oop>{nilOop, lp({1, 2}), lp({3}), b};
       }},
      {"a one-byte divisor", "primitiveBigDivide", [=] { return std::vector<oop>{nilOop, lp({1, 2, 3}), lp({0x80}), lp({9, 9})}; }},
      {"a divisor with a zero top byte", "primitiveBigDivide",
       [=] { return std::vector<oop>{nilOop, lp({1, 2, 3, 4}), lp({7, 0}), lp({9, 9})}; }},
      {"a divisor below 128 on top", "primitiveBigDivide",
       [=] { return std::vector<oop>{nilOop, lp({1, 2, 3, 4}), lp({7, 0x7F}), lp({9, 9})}; }},
      {"a quotient too short", "primitiveBigDivide",
       [=] { return std::vector<oop>{nilOop, lp({1, 2, 3, 4, 0}), lp({7, 0x80}), lp({9, 9})}; }},
      {"a negative remainder", "primitiveBigDivide",
       [=] { return std::vector<oop>{nilOop, large(true, {1, 2, 3, 0}), lp({7, 0x80}), lp({9, 9})}; }},
      {"a block of 63 bytes", "primitiveExpandBlock",
       [=] { return std::vector<oop>{nilOop, lp(std::vector<uint8_t>(63, 1)), words(80)}; }},
      {"a schedule of 79 words", "primitiveExpandBlock",
       [=] { return std::vector<oop>{nilOop, lp(std::vector<uint8_t>(64, 1)), words(79)}; }},
      {"a schedule of bytes", "primitiveHashBlock", [=] { return std::vector<oop>{nilOop, lp(std::vector<uint8_t>(320)), words(5)}; }},
      {"a state of 4 words", "primitiveHashBlock", [=] { return std::vector<oop>{nilOop, words(80), words(4)}; }},
      {"a state of 6 words", "primitiveHashBlock", [=] { return std::vector<oop>{nilOop, words(80), words(6)}; }},
      {"the highest digit of a negative", "primitiveHighestNonZeroDigitIndex",
       [=] { return std::vector<oop>{large(true, {1})}; }},
      {"the highest digit of a String", "primitiveHighestNonZeroDigitIndex",
       [=] { return std::vector<oop>{byteString("ab")}; }},
      {"wrong argument count", "primitiveBigMultiply", [=] { return std::vector<oop>{nilOop, lp({1}), lp({2})}; }},
  };
  for (const Bad &c : cases) {
    std::vector<oop> operands = c.operands();
    std::vector<std::vector<uint8_t>> before;
    // SmallIntegers and nil have no bytes to copy. They get an empty entry so that the indexes
    // still match the operands.
    for (oop o : operands) before.push_back(isSmallInt(o) || o == nilOop ? std::vector<uint8_t>() : digitsOf(o));
    EXPECT_FALSE(runNamed(c.function, operands)) << c.what;
    for (size_t i = 0; i < operands.size(); i++)
      if (!isSmallInt(operands[i]) && operands[i] != nilOop) {
        // Checks the inputs as well as the targets, so a primitive that normalised a factor in
        // place would show up too.
        EXPECT_EQ(digitsOf(operands[i]), before[i]) << c.what;
      }
    reclaim();
  }
}

TEST_F(DsaTest, Sha1AgreesWithOpenSsl) {
  const std::string abc = "abc";
  std::vector<uint8_t> message(abc.begin(), abc.end());
  // The well-known digest of this message, written out so that one check does not rest on OpenSSL.
  const std::vector<uint8_t> abcDigest = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                          0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
  EXPECT_EQ(digestThroughModule(message), abcDigest);
  // These 56 bytes are the shortest length whose padding spills into a second block.
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  message.assign(two.begin(), two.end());
  EXPECT_EQ(digestThroughModule(message), openSslDigest(message));
  // Up to 200 bytes covers each possible fill of the last block several times and messages of one
  // to four blocks, among them both sides of the step from 55 to 56.
  for (size_t length = 0; length <= 200; length++) {
    message.resize(length);
    for (size_t i = 0; i < length; i++) message[i] = static_cast<uint8_t>(i * 131 + length);
    EXPECT_EQ(digestThroughModule(message), openSslDigest(message)) << length;
    reclaim();
  }
  message.assign(1u << 20, 0);
  // The low byte of i alone would repeat every 256 bytes, that is every four blocks. The shifted
  // term changes the pattern every 512, so blocks left out or swapped are more likely to change
  // the digest.
  for (size_t i = 0; i < message.size(); i++) message[i] = static_cast<uint8_t>(i ^ (i >> 9));
  EXPECT_EQ(digestThroughModule(message), openSslDigest(message)) << "1 MB";
}

// The SHA instructions take the schedule they are given, true expansion or
// not, and must agree with the portable code on any.
TEST_F(DsaTest, Sha1InstructionsAgreeWithThePortableCode) {
  if (!sha1RoundsAvailable()) GTEST_SKIP() << "no SHA instructions on this processor";
  std::mt19937 rng(19);
  for (int round = 0; round < 500; round++) {
    uint8_t block[64];
    for (uint8_t &b : block) b = static_cast<uint8_t>(rng());
    uint32_t portable[80], byRounds[80];
    // Both expansions start from the same bytes, and all 80 words are compared before either
    // schedule is used for hashing.
    sha1ExpandBlockPortably(block, portable);
    sha1ExpandBlockByRounds(block, byRounds);
    ASSERT_TRUE(std::equal(portable, portable + 80, byRounds)) << "schedule of block " << round;
    uint32_t schedule[80], h1[5], h2[5];
    // Random words that do not satisfy the expansion's recurrence. An instruction path that worked
    // out later words itself instead of reading them would differ here.
    for (uint32_t &w : schedule) w = static_cast<uint32_t>(rng());
    for (int i = 0; i < 5; i++) h1[i] = h2[i] = static_cast<uint32_t>(rng());
    // Odd rounds hash the random schedule and even ones the true expansion, with both versions
    // starting from the same random state.
    sha1HashBlockPortably(round % 2 ? schedule : portable, h1);
    sha1HashBlockByRounds(round % 2 ? schedule : portable, h2);
    ASSERT_TRUE(std::equal(h1, h1 + 5, h2)) << "state after block " << round;
  }
}

}  // namespace
