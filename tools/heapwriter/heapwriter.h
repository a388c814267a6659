// Heap writer: builds a heap object by object in a word vector and writes it
// as an image file. It never touches the object memory's globals, so tests
// can build a heap here and then load it with loadImage.
//
//   HeapWriter heap;                        // base 0x00400000, hash seed 12345
//   oop a = heap.allocate(arrayClass, FormatIndexable, 2, 3);   // 3 fields
//   oop s = heap.allocate(stringClass, FormatBytes, 0, 5);       // 5 bytes
//   heap.setField(a, 0, s);
//   heap.specialObjects = ...;
//   writeImageFile(heap, "x.image", ImageOptions{});  // or imageBytes(heap, {})
//
// Oops are addresses: base + offset of the base header in the vector. The
// header kind follows the allocator: a size word when the byte size is 256
// or more, else a class word when the compact index is 0, else one word.
// For byte formats pass FormatBytes and a byte count; the unused-byte bits
// are filled in. Pointer fields start as 0 (allocate) - callers store nil.
//
// KernelBuilder (tools/heapwriter/kernel.h) makes nil, true, false, the
// kernel classes and metaclasses, the special objects array and a scheduler
// with an active process; MethodAssembler (tools/heapwriter/assembler.h)
// emits bytecodes. Both are included here.
#ifndef PLOVEX_TOOLS_HEAPWRITER_H
#define PLOVEX_TOOLS_HEAPWRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include "objectmemory/objectmemory.h"

constexpr uint32_t DefaultBaseAddress = 0x00400000;
constexpr uint32_t DefaultHashSeed = 12345;

struct HeapWriter {
  explicit HeapWriter(uint32_t baseAddress = DefaultBaseAddress, uint32_t hashSeed = DefaultHashSeed);

  // A new object at the end of the heap. count is the number of fields for
  // formats 0-6 and the number of bytes for byte formats (any of 8-11).
  // classOop may be 0 and set later with setClass (nil's class comes after
  // nil). Fields and bytes start as 0.
  oop allocate(oop classOop, uint32_t format, uint32_t compactIndex, uint32_t count);
  // Stores the class word; objects with a one-word header have none.
  void setClass(oop obj, oop classOop);
  // The class word's class, or 0 for a one-word header.
  oop classWordOf(oop obj) const;

  void setField(oop obj, uint32_t index, oop value);
  oop field(oop obj, uint32_t index) const;
  uint8_t byteAt(oop obj, uint32_t index) const;
  void setBytes(oop obj, const void *data, uint32_t count);  // from byte 0

  uint32_t word(uint32_t address) const;
  void setWord(uint32_t address, uint32_t value);
  uint32_t header(oop obj) const { return word(obj); }
  uint32_t byteSize(oop obj) const;      // base header and fields
  uint32_t fieldCount(oop obj) const;
  uint32_t byteCount(oop obj) const;     // byte formats

  uint32_t base() const { return baseAddress; }
  uint32_t end() const { return baseAddress + 4 * static_cast<uint32_t>(words.size()); }
  uint32_t dataSize() const { return 4 * static_cast<uint32_t>(words.size()); }
  bool contains(uint32_t address) const { return address >= baseAddress && address < end(); }
  // Every object's oop, in address order.
  std::vector<oop> objects() const;

  // The next 12-bit identity hash, drawn as the object memory draws it.
  uint32_t nextHash();

  uint32_t baseAddress;
  uint32_t hashSeed;            // generator state; written to the image header
  oop specialObjects = 0;
  std::vector<uint32_t> words;  // the heap, host byte order, from baseAddress
};

// ---- Image file ------------------------------------------------------------

constexpr int64_t KeepHashSeed = -1;

struct ImageOptions {
  bool bigEndian = false;         // false: little-endian words
  bool prefix512 = false;         // 512 bytes before the header
  uint8_t prefixFill = 0;         // what those bytes hold
  uint32_t baseAddress = 0;       // 0: the heap's own base; else relocated to it
  int64_t hashSeed = KeepHashSeed;  // KeepHashSeed: the heap's generator state
  uint32_t windowSize = (640u << 16) | 480u;
  uint32_t fullScreen = 0;
  uint32_t extraMemory = 0;
};

// The whole file: optional prefix, 16 header words, the heap up to the end
// of the last object. Byte objects keep their byte order in either file
// order, so they read the same after the loader's swap.
std::vector<uint8_t> imageBytes(const HeapWriter &heap, const ImageOptions &options);
// Answers false when the file could not be written completely.
bool writeImageFile(const HeapWriter &heap, const std::string &path, const ImageOptions &options);

#include "tools/heapwriter/assembler.h"
#include "tools/heapwriter/kernel.h"

#endif
