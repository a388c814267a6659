// The primitive fixture with the objects the system primitives take: Forms,
// bitmaps, Points and Semaphores made on the loaded heap.
#ifndef PLOVEX_TESTS_SYSTEMFIXTURE_H
#define PLOVEX_TESTS_SYSTEMFIXTURE_H

#include <string>
#include <vector>

#include "objectmemory/collector.h"
#include "tests/primitives/primitivefixture.h"

class SystemFixture : public PrimitiveFixture {
 public:
  static oop bitmap(uint32_t words) { return allocate(splObj(ClassBitmap), words); }
  static oop point(int32_t x, int32_t y) {
    oop p = allocate(splObj(ClassPoint), 0);
    storePointer(p, 0, smallIntFor(x));
    storePointer(p, 1, smallIntFor(y));
    return p;
  }
  static oop semaphore() { return allocate(splObj(ClassSemaphore), 0); }
  // A Form as the primitives see one: bits, width, height, depth, offset.
  static oop form(oop bits, int32_t width, int32_t height, int32_t depth, oop offset = 0) {
    return arrayOf({bits, smallIntFor(width), smallIntFor(height), smallIntFor(depth), offset ? offset : nilOop});
  }
  static oop cursor(int32_t x = -8, int32_t y = -8) { return form(bitmap(16), 16, 16, 1, point(x, y)); }

  static std::string stringValue(oop s) {
    EXPECT_EQ(classOf(s), splObj(ClassString));
    return std::string(reinterpret_cast<const char *>(firstByteOf(s)), byteCountOf(s));
  }
};

#endif
