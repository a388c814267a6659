// Helpers shared by the object memory tests: a kernel heap with a few
// objects of every format, loading it through a temporary file, and
// comparing a loaded heap with the heap writer's copy.
#ifndef PLOVEX_TESTS_IMAGEFIXTURE_H
#define PLOVEX_TESTS_IMAGEFIXTURE_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/posix/posixHost.h"
#include "interpreter/interpreter.h"
#include "objectmemory/objectmemory.h"
#include "tools/heapwriter/heapwriter.h"

struct SampleObjects {
  oop text, bytes, words, large, floatNumber, nested, bigArray;
};

inline SampleObjects addSampleObjects(KernelBuilder &k) {
  SampleObjects s;
  s.text = k.string("hello, image");
  s.bytes = k.byteArray({1, 2, 3, 4, 5});
  s.words = k.wordObject(k.classes.bitmap, {0x01020304u, 0xA0B0C0D0u});
  s.large = k.largePositiveInteger(0x123456789ABCull);
  s.floatNumber = k.floatObject(3.25);
  s.nested = k.array({s.text, smallIntFor(-7), s.bytes, k.array({k.nil, k.trueObject})});
  std::vector<oop> many(80, k.falseObject);  // 324 bytes: a three-word header
  s.bigArray = k.array(many);
  return s;
}

inline std::string tempPath(const std::string &name) {
  return "/tmp/plovex-test-" + std::to_string(getpid()) + "-" + name;
}

inline void writeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readTextFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the bytes as an image file, with a heap of the given size (0: the
// file size plus 4 MB, as the host asks for), and resumes its process.
inline ImageLoadResult loadBytes(const std::vector<uint8_t> &bytes, uint32_t heapSize = 0) {
  std::string path = tempPath("load.image");
  writeFile(path, bytes);
  HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
  EXPECT_NE(file, 0u);
  if (heapSize == 0) heapSize = static_cast<uint32_t>(bytes.size()) + 0x400000;
  ImageLoadResult result = loadImage(file, heapSize, 0);
  if (result.status == ImageLoaded) resumeSavedProcess();
  hostImageFileClose(file);
  std::remove(path.c_str());
  return result;
}

// The loaded heap holds the writer's objects at the same offsets, with every
// pointer moved by the relocation; byte objects read the same.
inline void expectLoadedHeapMatches(const HeapWriter &heap) {
  uint32_t delta = heapBase - heap.base();
  ASSERT_EQ(freeChunk - heapBase, heap.dataSize());
  std::vector<oop> written = heap.objects();
  size_t index = 0;
  for (oop obj = firstHeapObject(); obj != 0; obj = followingObject(obj), index++) {
    ASSERT_LT(index, written.size());
    oop original = written[index];
    ASSERT_EQ(obj, original + delta);
    EXPECT_EQ(baseHeader(obj), heap.header(original) & ~RootBit);
    if (headerTypeOf(obj) != HeaderShort) {
      EXPECT_EQ(classOf(obj), heap.classWordOf(original) + delta);
    }
    uint32_t live = liveFieldCountOf(obj);
    for (uint32_t i = 0; i < live; i++) {
      oop value = heap.field(original, i);
      EXPECT_EQ(fetchPointer(obj, i), isSmallInt(value) ? value : value + delta) << "object " << index << " field " << i;
    }
    if (isBytes(obj)) {
      for (uint32_t i = 0; i < byteCountOf(obj); i++) EXPECT_EQ(firstByteOf(obj)[i], heap.byteAt(original, i));
    }
    if (isWords(obj)) {
      for (uint32_t i = 0; i < fieldCountOf(obj); i++) EXPECT_EQ(fetchPointer(obj, i), heap.field(original, i));
    }
  }
  EXPECT_EQ(index, written.size());
}

#endif
