// Positive 32-bit values and Floats crossing between the image and C++.
#include "tests/primitives/primitivefixture.h"

namespace {

using ConversionTest = PrimitiveFixture;

// Checks the conversions between C++ numbers and image objects in both directions. Results are
// taken apart with object memory accessors and inputs are built by hand, so no conversion is
// tested against its own inverse. The readers report a bad operand by clearing primOk, so the
// tests set it to 1 before such a call; otherwise one rejected row would make the next look
// rejected too.
TEST_F(ConversionTest, Positive32BitResultsAreSmallIntegersBelowTwoToThe30) {
  struct Row {
    uint32_t value;
    bool small;
    std::vector<uint8_t> bytes;
  };
  for (const Row &row : std::vector<Row>{
           {0, true, {}},
           {(1u << 30) - 1, true, {}},
           {1u << 30, false, {0x00, 0x00, 0x00, 0x40}},
           {0x89ABCDEFu, false, {0xEF, 0xCD, 0xAB, 0x89}},
           {0xFFFFFFFFu, false, {0xFF, 0xFF, 0xFF, 0xFF}},
       }) {
    SCOPED_TRACE(row.value);
    oop result = positive32BitIntegerFor(row.value);
    ASSERT_EQ(isSmallInt(result), row.small);
    if (row.small) {
      EXPECT_EQ(smallIntValue(result), static_cast<int32_t>(row.value));
      continue;
    }
    EXPECT_EQ(classOf(result), splObj(ClassLargePositiveInteger));
    ASSERT_EQ(byteCountOf(result), 4u);
    // Least significant byte first: 0x89ABCDEF is stored as EF CD AB 89.
    EXPECT_EQ(std::vector<uint8_t>(firstByteOf(result), firstByteOf(result) + 4), row.bytes);
  }
}

TEST_F(ConversionTest, Positive32BitValuesAcceptOnlyNonNegativeSmallIntegersAndFourByteLargeIntegers) {
  struct Row {
    const char *what;
    oop value;
    bool ok;
    uint32_t expected;
  };
  // Worth 2^32 + 1. A reader that kept only the low 4 bytes would answer 1, so this row shows that
  // the size is checked.
  oop fiveBytes = largePositive({1, 0, 0, 0, 1});
  oop threeBytes = largePositive({1, 2, 3});
  oop bytes = allocate(splObj(ClassByteArray), 4);
  for (const Row &row : std::vector<Row>{
           {"0", smallIntFor(0), true, 0},
           {"2^30-1", smallIntFor(SmallIntegerMax), true, (1u << 30) - 1},
           {"large 2^30", largePositive32(1u << 30), true, 1u << 30},
           {"large 2^32-1", largePositive32(0xFFFFFFFFu), true, 0xFFFFFFFFu},
           {"large 7, not normalised", largePositive32(7), true, 7},
           {"-1", smallIntFor(-1), false, 0},
           {"5-byte large", fiveBytes, false, 0},
           {"3-byte large", threeBytes, false, 0},
           {"4-byte ByteArray", bytes, false, 0},
           {"nil", nilOop, false, 0},
       }) {
    SCOPED_TRACE(row.what);
    primOk = 1;
    uint32_t value = positive32BitValueOf(row.value);
    EXPECT_EQ(primOk != 0, row.ok);
    // On failure the returned value is left unchecked; the 0 in those rows is filler.
    if (row.ok) {
      EXPECT_EQ(value, row.expected);
    }
  }
}

// Field 0 holds the most significant word of the double.
TEST_F(ConversionTest, FloatsStoreTheMostSignificantWordFirst) {
  oop one = floatObjectOf(1.0);
  EXPECT_EQ(classOf(one), splObj(ClassFloat));
  ASSERT_EQ(fieldCountOf(one), 2u);
  EXPECT_EQ(fetchPointer(one, 0), 0x3FF00000u);
  EXPECT_EQ(fetchPointer(one, 1), 0u);
  oop tiny = floatObjectOf(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(fetchPointer(tiny, 0), 0u);
  EXPECT_EQ(fetchPointer(tiny, 1), 1u);

  oop f = allocate(splObj(ClassFloat), 2);
  // The raw words are the bits of 3.125 plus one unit in the last place, so losing or swapping the
  // low word changes the value.
  storePointerUnchecked(f, 0, 0x40090000u);
  storePointerUnchecked(f, 1, 0x00000001u);
  primOk = 1;
  double expected;
  uint64_t bits = 0x4009000000000001ull;
  std::memcpy(&expected, &bits, sizeof expected);
  EXPECT_EQ(floatValueOf(f), expected);
  EXPECT_EQ(primOk, 1);
}

TEST_F(ConversionTest, FloatValuesAcceptFloatsAndSmallIntegersOnly) {
  primOk = 1;
  EXPECT_EQ(floatValueOf(smallIntFor(SmallIntegerMin)), -1073741824.0);
  EXPECT_EQ(primOk, 1);
  // 2^31 as a 4-byte large integer passes positive32BitValueOf but not this conversion. The
  // ByteArray has the 8 bytes of a Float, so its class is what rules it out.
  for (oop bad : {nilOop, largePositive32(1u << 31), allocate(splObj(ClassByteArray), 8)}) {
    primOk = 1;
    floatValueOf(bad);
    EXPECT_EQ(primOk, 0);
  }
}

}  // namespace
