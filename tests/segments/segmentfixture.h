// A kernel heap for segment tests: makes segments and out-pointers Arrays,
// runs the store and load primitives, reads a segment's copies, and
// converts a segment to the form a machine of the other byte order writes.
#ifndef PLOVEX_TESTS_SEGMENTFIXTURE_H
#define PLOVEX_TESTS_SEGMENTFIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "primitives/segments/segmentformat.h"
#include "tests/primitives/primitivefixture.h"

class SegmentFixture : public PrimitiveFixture {
 protected:
  static constexpr int32_t StorePrimitive = 98;
  static constexpr int32_t LoadPrimitive = 99;

  // Large enough for a three-word header, as the store asks.
  static oop segmentOfWords(uint32_t words) { return allocate(splObj(ClassBitmap), words); }
  static oop segmentWith(const std::vector<uint32_t> &body) {
    oop segment = segmentOfWords(static_cast<uint32_t>(body.size()));
    if (!body.empty()) std::memcpy(bytePointer(segment + 4), body.data(), 4 * body.size());
    return segment;
  }
  static oop outPointersOf(uint32_t slots) { return allocate(splObj(ClassArray), slots); }
  static oop bytesOf(const std::vector<uint8_t> &bytes) {
    oop b = allocate(splObj(ClassByteArray), static_cast<uint32_t>(bytes.size()));
    std::memcpy(firstByteOf(b), bytes.data(), bytes.size());
    return b;
  }
  static oop wordsOf(const std::vector<uint32_t> &words) { return segmentWith(words); }

  // The receiver is on the stack, so whatever it holds counts as reached
  // from outside the roots.
  bool store(oop roots, oop segment, oop outPointers, oop receiver = 0) {
    return run(StorePrimitive, {receiver ? receiver : nilOop, roots, segment, outPointers});
  }
  bool load(oop segment, oop outPointers) { return run(LoadPrimitive, {nilOop, segment, outPointers}); }

  static std::vector<uint32_t> bodyOf(oop segment) {
    std::vector<uint32_t> body(fieldCountOf(segment));
    if (!body.empty()) std::memcpy(body.data(), bytePointer(segment + 4), 4 * body.size());
    return body;
  }
  static std::vector<oop> fieldsOf(oop array) {
    std::vector<oop> fields;
    for (uint32_t i = 0; i < fieldCountOf(array); i++) fields.push_back(fetchPointer(array, i));
    return fields;
  }

  // The oops of the copies in a stored segment, in order.
  static std::vector<oop> copiesIn(oop segment) {
    std::vector<oop> copies;
    for (uint32_t chunk = segment + 8; chunk < chunkEnd(segment);) {
      oop copy = oopOfChunk(chunk);
      copies.push_back(copy);
      chunk = chunkEnd(copy);
    }
    return copies;
  }
  static uint32_t wordIndexOf(oop segment, uint32_t address) { return (address - segment - 4) / 4; }

  // The body as a machine of the other byte order would hand it over: its
  // byte objects keep their bytes, its words are swapped, and its version
  // word names the other order of bytes.
  static std::vector<uint32_t> otherByteOrder(oop segment) {
    std::vector<uint32_t> body = bodyOf(segment);
    for (oop copy : copiesIn(segment))
      if (isBytes(copy))
        for (uint32_t a = copy + 4; a < chunkEnd(copy); a += 4) body[wordIndexOf(segment, a)] = byteSwapped(longAt(a));
    uint32_t firstSelectorByte = *firstByteOf(splObj(SelectorDoesNotUnderstand));
    body[0] = ImageFormatVersion | (firstSelectorByte << 24);
    for (uint32_t &w : body) w = byteSwapped(w);
    return body;
  }

  static void expectHeapSound() {
    oop bad;
    const char *problem = checkHeap(&bad);
    EXPECT_EQ(problem, nullptr) << problem << " at " << bad;
  }

  // Every object's base header, in heap order: a store that fails must
  // leave them all as they were.
  static std::vector<uint32_t> allHeaders() {
    std::vector<uint32_t> headers;
    for (oop obj = firstHeapObject(); obj != 0; obj = followingObject(obj)) headers.push_back(baseHeader(obj));
    return headers;
  }
};

#endif
