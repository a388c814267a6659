// A loaded kernel heap on which one module's named primitives run, and
// large integers made and read byte by byte.
#ifndef PLOVEX_TESTS_MODULEFIXTURE_H
#define PLOVEX_TESTS_MODULEFIXTURE_H

#include <string>
#include <vector>

#include "objectmemory/collector.h"
#include "tests/primitives/primitivefixture.h"

class ModuleFixture : public PrimitiveFixture {
 protected:
  explicit ModuleFixture(const char *module) : module_(module) {}

  void SetUp() override {
    PrimitiveFixture::SetUp();
    // Cases hold oops across allocations; between cases reclaim() makes room.
    ASSERT_TRUE(ensureFreeSpace(64u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
  }
  void TearDown() override { EXPECT_EQ(unloadModule(module_), 1); }

  // Collects when room runs short; only between cases, when no oop is held.
  static void reclaim() {
    if (freeBytes() < (16u << 20)) collectAll();
  }

  bool runNamed(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction(module_, function, receiverAndArguments);
  }

  static oop large(bool negative, const std::vector<uint8_t> &digits) {
    oop l = allocate(splObj(negative ? ClassLargeNegativeInteger : ClassLargePositiveInteger),
                     static_cast<uint32_t>(digits.size()));
    if (!digits.empty()) std::memcpy(firstByteOf(l), digits.data(), digits.size());
    return l;
  }
  static std::vector<uint8_t> digitsOf(oop l) {
    const uint8_t *b = firstByteOf(l);
    return std::vector<uint8_t>(b, b + byteCountOf(l));
  }
  static bool isLarge(oop value, bool negative) {
    return !isSmallInt(value) && classOf(value) == splObj(negative ? ClassLargeNegativeInteger : ClassLargePositiveInteger);
  }

 private:
  const char *module_;
};

#endif
