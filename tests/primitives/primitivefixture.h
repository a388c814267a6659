// A loaded kernel heap whose active process has a frame to push on, and
// helpers that run a primitive on a receiver and arguments and check the
// stack discipline: one result in the receiver's slot, or the stack exactly
// as it was.
#ifndef PLOVEX_TESTS_PRIMITIVEFIXTURE_H
#define PLOVEX_TESTS_PRIMITIVEFIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objectmemory/collector.h"
#include "plugins/moduleregistry.h"
#include "primitives/primitives.h"
#include "tests/objectmemory/imagefixture.h"

class PrimitiveFixture : public testing::Test {
 protected:
  void SetUp() override {
    KernelBuilder k;
    MethodParts parts;
    parts.bytecodes = {0x78};
    parts.stackReserve = 4;
    k.startProcessIn(k.nil, k.compiledMethod(parts));
    ImageLoadResult result = loadBytes(imageBytes(k.heap, ImageOptions{}));
    ASSERT_EQ(result.status, ImageLoaded);
    ASSERT_NE(vmStack, nilOop);
    base = vmSP;
  }

  // Pushes the receiver and arguments, runs primitive n through the
  // dispatcher and answers primOk. On success the result is in `result`.
  bool run(int32_t n, const std::vector<oop> &receiverAndArguments) {
    vmSP = base;
    for (oop value : receiverAndArguments) push(value);
    std::vector<oop> before = slotsAboveBase();
    sendArgCount = static_cast<int32_t>(receiverAndArguments.size()) - 1;
    primIndex = n;
    bool ok = dispatchPrimitive() != 0;
    if (ok) {
      EXPECT_EQ(vmSP, base + 4) << "primitive " << n << " left more or less than one result";
      result = stackTop();
    } else {
      EXPECT_EQ(vmSP, base + 4 * receiverAndArguments.size()) << "primitive " << n << " moved the stack";
      std::vector<oop> after = slotsAboveBase();
      EXPECT_EQ(after, before) << "primitive " << n << " changed the stack";
    }
    vmSP = base;
    return ok;
  }

  // A module function that is not forwarded, called as the dispatcher
  // would, with the same stack checks as run().
  bool runModuleFunction(const char *function, const char *module, const std::vector<oop> &receiverAndArguments) {
    void *address = namedFunction(function, module);
    EXPECT_NE(address, nullptr) << function;
    if (!address) return false;
    vmSP = base;
    for (oop value : receiverAndArguments) push(value);
    std::vector<oop> before = slotsAboveBase();
    sendArgCount = static_cast<int32_t>(receiverAndArguments.size()) - 1;
    primOk = 1;
    reinterpret_cast<void (*)()>(address)();
    bool ok = primOk != 0;
    if (ok) {
      EXPECT_EQ(vmSP, base + 4) << function << " left more or less than one result";
      result = stackTop();
    } else {
      EXPECT_EQ(slotsAboveBase(), before) << function << " changed the stack";
    }
    vmSP = base;
    return ok;
  }

  std::vector<oop> slotsAboveBase() const {
    std::vector<oop> slots;
    for (uint32_t p = base + 4; p <= vmSP; p += 4) slots.push_back(longAt(p));
    return slots;
  }


 public:
  // Objects made with the object memory, filled here byte by byte so that
  // the conversions under test are not used to build their own input.
  static oop largePositive(const std::vector<uint8_t> &littleEndianBytes) {
    oop large = allocate(splObj(ClassLargePositiveInteger), static_cast<uint32_t>(littleEndianBytes.size()));
    std::memcpy(firstByteOf(large), littleEndianBytes.data(), littleEndianBytes.size());
    return large;
  }
  static oop largePositive32(uint32_t value) {
    return largePositive({uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)});
  }
  static oop floatObject(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    oop f = allocate(splObj(ClassFloat), 2);
    storePointerUnchecked(f, 0, static_cast<uint32_t>(bits >> 32));
    storePointerUnchecked(f, 1, static_cast<uint32_t>(bits));
    return f;
  }
  static oop byteString(const std::string &text) {
    oop s = allocate(splObj(ClassString), static_cast<uint32_t>(text.size()));
    std::memcpy(firstByteOf(s), text.data(), text.size());
    return s;
  }
  static oop arrayOf(const std::vector<oop> &elements) {
    oop a = allocate(splObj(ClassArray), static_cast<uint32_t>(elements.size()));
    for (uint32_t i = 0; i < elements.size(); i++) storePointer(a, i, elements[i]);
    return a;
  }

  // Reads a result the way the image would: a SmallInteger, or a 4-byte
  // LargePositiveInteger. Answers false for anything else.
  static bool unsignedValueOf(oop value, uint64_t *out) {
    if (isSmallInt(value)) {
      *out = static_cast<uint64_t>(static_cast<int64_t>(smallIntValue(value)));
      return smallIntValue(value) >= 0;
    }
    if (classOf(value) != splObj(ClassLargePositiveInteger) || byteCountOf(value) != 4) return false;
    const uint8_t *b = firstByteOf(value);
    *out = uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 | uint64_t(b[3]) << 24;
    return true;
  }
  static bool doubleOf(oop value, double *out) {
    if (isSmallInt(value) || classOf(value) != splObj(ClassFloat) || fieldCountOf(value) != 2) return false;
    uint64_t bits = uint64_t(fetchPointer(value, 0)) << 32 | fetchPointer(value, 1);
    std::memcpy(out, &bits, sizeof bits);
    return true;
  }

 protected:
  uint32_t base = 0;
  oop result = 0;
};

#endif
