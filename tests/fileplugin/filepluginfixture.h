// A loaded kernel heap, the file module's primitives called by name through
// primitive 117 (an external-call record naming "FilePlugin"), and a
// scratch directory for the files they touch.
#ifndef PLOVEX_TESTS_FILEPLUGINFIXTURE_H
#define PLOVEX_TESTS_FILEPLUGINFIXTURE_H

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter/frames.h"
#include "interpreter/interpreter.h"
#include "interpreter/send.h"
#include "plugins/moduleregistry.h"
#include "tests/primitives/primitivefixture.h"
#include "tests/security/scratchdirectory.h"

class FilePluginFixture : public PrimitiveFixture {
 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    flushExternalPrimitives();
    flushCache();
    ASSERT_FALSE(scratch.path().empty());
  }
  void TearDown() override { unloadModule("FilePlugin"); }

  // Runs the named primitive on the receiver and arguments; answers primOk.
  bool call(const std::string &function, std::vector<oop> receiverAndArguments) {
    for (oop value : receiverAndArguments) protect(value);
    oop record = arrayOf({byteString("FilePlugin"), byteString(function), smallIntFor(0), smallIntFor(0)});
    protect(record);
    oop method = allocate(splObj(ClassCompiledMethod), 2);
    record = unprotect();
    for (size_t i = receiverAndArguments.size(); i-- > 0;) receiverAndArguments[i] = unprotect();
    uint32_t arguments = static_cast<uint32_t>(receiverAndArguments.size() - 1);
    storePointer(method, MethodHeader, methodHeaderFor(117, 1, 0, arguments));
    storePointer(method, MethodFirstLiteral, record);
    foundMethod = method;
    sendSelector = byteString(function);
    lookupClass = splObj(ClassSmallInteger);
    primIndex = 117;
    fillCache();
    return run(117, receiverAndArguments);
  }

  // The record of a file opened through the primitive, or 0.
  oop open(const std::string &path, bool writable) {
    return call("primitiveFileOpen", {nilOop, byteString(path), writable ? trueOop : falseOop}) ? result : 0;
  }
  oop byteArray(uint32_t size) { return allocate(splObj(ClassByteArray), size); }
  static std::string bytesOf(oop object) {
    return std::string(reinterpret_cast<const char *>(firstByteOf(object)), byteCountOf(object));
  }
  static std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An answer read as an unsigned integer; fails the test for anything else.
  uint64_t unsignedResult() {
    uint64_t value = ~uint64_t(0);
    if (isSmallInt(result)) {
      EXPECT_GE(smallIntValue(result), 0);
      return static_cast<uint64_t>(smallIntValue(result));
    }
    EXPECT_EQ(classOf(result), splObj(ClassLargePositiveInteger));
    if (classOf(result) != splObj(ClassLargePositiveInteger)) return value;
    value = 0;
    for (uint32_t i = byteCountOf(result); i-- > 0;) value = value << 8 | firstByteOf(result)[i];
    return value;
  }

  ScratchDirectory scratch;
};

#endif
