// A loaded kernel heap for the JPEG module's primitives, and the libjpeg-turbo
// oracle.
#ifndef PLOVEX_TESTS_JPEG_JPEGFIXTURE_H
#define PLOVEX_TESTS_JPEG_JPEGFIXTURE_H

#include <cstring>
#include <random>
#include <vector>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "plugins/ZODUZedizuDazizo/jpegcore.h"
#include "tests/jpeg/jpegmodel.h"
#include "tests/jpeg/libjpegoracle.h"
#include "tests/primitives/primitivefixture.h"

using jpegoracle::Bytes;

// These answer bare oops. Tests can hold them across further allocations because SetUp puts off
// young collections.
inline oop newBytes(uint32_t size) { return allocate(splObj(ClassByteArray), size); }
inline oop newWords(uint32_t size) { return allocate(splObj(ClassBitmap), size); }
inline oop newPointers(uint32_t size) { return allocate(splObj(ClassArray), size); }

class JpegFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    // Room is made first, then the collection interval is raised to its maximum, so that objects a
    // test holds in C++ variables stay where they are.
    ASSERT_TRUE(ensureFreeSpace(16u << 20));
    allocsPerYoungGC = 0xFFFFFFFFu;
  }
  void TearDown() override { EXPECT_EQ(unloadModule("ZODUZedizuDazizo"), 1); }

 public:
  // The receiver is the first element and the arguments follow it in order.
  bool runNamed(const char *function, const std::vector<oop> &receiverAndArguments) {
    return runModuleFunction("ZODUZedizuDazizo", function, receiverAndArguments);
  }
};

#endif
