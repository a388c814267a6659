// The primitive fixture with the objects the storage tests build after
// loading: classes of any shape, word objects, stack chunks, and the send
// state of the at: and at:put: special sends.
#ifndef PLOVEX_TESTS_STORAGEFIXTURE_H
#define PLOVEX_TESTS_STORAGEFIXTURE_H

#include <cstdint>
#include <vector>

#include "interpreter/frames.h"
#include "interpreter/send.h"
#include "tests/primitives/primitivefixture.h"

class StorageFixture : public PrimitiveFixture {
 public:
  // A class whose instances have that format and fixed field count; its own
  // class is Array's metaclass, which lays out seven fields.
  static oop makeClass(uint32_t format, uint32_t fixedFields, uint32_t compactIndex = 0) {
    oop cls = allocate(classOf(splObj(ClassArray)), 0);
    storePointer(cls, ClassSuperclass, nilOop);
    storePointer(cls, ClassLayout, layoutWordFor(fixedFields, format, compactIndex));
    return cls;
  }
  static oop wordObject(const std::vector<uint32_t> &words) {
    oop w = allocate(splObj(ClassBitmap), static_cast<uint32_t>(words.size()));
    for (uint32_t i = 0; i < words.size(); i++) storePointerUnchecked(w, i, words[i]);
    return w;
  }
  static oop byteArray(const std::vector<uint8_t> &bytes) {
    oop b = allocate(splObj(ClassByteArray), static_cast<uint32_t>(bytes.size()));
    for (uint32_t i = 0; i < bytes.size(); i++) firstByteOf(b)[i] = bytes[i];
    return b;
  }
  // A chunk that is not running, with slots nil and that stack top.
  static oop stackChunk(uint32_t slots, int32_t top) {
    oop chunk = allocate(splObj(ClassStackChunk), slots);
    storePointerUnchecked(chunk, ChunkSavedTop, smallIntFor(top));
    storePointerUnchecked(chunk, ChunkSavedFrame, smallIntFor(0));
    return chunk;
  }
  static oop character(uint8_t value) { return fetchPointer(splObj(CharacterTable), value); }
  static oop integer(int32_t value) { return smallIntFor(value); }
  static oop largeNegative32(uint32_t magnitude) {
    oop large = allocate(splObj(ClassLargeNegativeInteger), 4);
    for (int i = 0; i < 4; i++) firstByteOf(large)[i] = static_cast<uint8_t>(magnitude >> (8 * i));
    return large;
  }

  // The send state of a special at: (32) or at:put: (34) send to receiver.
  static void asSpecialSend(uint32_t selectorField, oop receiver) {
    sendSelector = fetchPointer(splObj(SpecialSelectors), selectorField);
    lookupClass = classOf(receiver);
  }
  static void asOrdinarySend() {
    sendSelector = nilOop;
    lookupClass = nilOop;
  }
  static const uint32_t *atLine(oop obj) { return indexCache[(obj & 0x1C) / 4]; }
  static const uint32_t *atPutLine(oop obj) { return indexCache[8 + (obj & 0x1C) / 4]; }

 protected:
  void SetUp() override {
    PrimitiveFixture::SetUp();
    asOrdinarySend();
    clearIndexCache();
  }
};

#endif
