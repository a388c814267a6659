// Object allocation and access on the writer's word vector.
#include "tools/heapwriter/heapwriter.h"

#include <cassert>
#include <cstring>

// The base is rounded down to a multiple of 4, so object addresses have clear low bits and word
// can find a vector element by dividing the offset by 4.
HeapWriter::HeapWriter(uint32_t base, uint32_t seed) : baseAddress(base & ~3u), hashSeed(seed) {}

uint32_t HeapWriter::nextHash() {
  // The state keeps 16 bits and the hash is its low part: the default seed 12345 leads to state
  // 18974 and hash 2590. Each allocation draws one hash, so changing the order of allocations
  // changes the hashes in the image.
  hashSeed = (hashSeed * 27181 + 13849) & 0xFFFF;
  return hashSeed & HashMask;
}

// The low two format bits count the unused bytes of the last word. Five bytes take two words and
// leave 3 over; the outer remainder turns the 4 that a full last word would give into 0.
static uint32_t byteFormatFor(uint32_t byteCount) { return FormatBytes | ((4 - byteCount % 4) % 4); }

oop HeapWriter::allocate(oop classOop, uint32_t format, uint32_t compactIndex, uint32_t count) {
  bool bytes = isByteFormat(format);
  uint32_t fieldWords = bytes ? (count + 3) / 4 : count;
  if (bytes) format = byteFormatFor(count);
  uint32_t size = 4 + 4 * fieldWords;
  uint32_t header = (format << FormatShift) | ((compactIndex & CompactClassMask) << CompactClassShift) |
                    (nextHash() << HashShift);
  // The size covers the base header and the fields but not the prefix words: 62 fields make 252
  // bytes and 63 make 256. From there on the header's size field stays 0, which sends byteSize to
  // the size word. A compact class keeps its index in the header even when a class word is written
  // too.
  if (size >= 256) {
    words.push_back(size | HeaderSizeAndClass);
    words.push_back((classOop & ~HeaderTypeMask) | HeaderSizeAndClass);
    header |= HeaderSizeAndClass;
  } else if (compactIndex == 0) {
    words.push_back((classOop & ~HeaderTypeMask) | HeaderClass);
    header |= size | HeaderClass;
  } else {
    header |= size | HeaderShort;
  }
  // Taken after the prefix words are in place, so the oop addresses the base header, with the
  // class word at obj - 4 and the size word at obj - 8.
  oop obj = end();
  words.push_back(header);
  words.resize(words.size() + fieldWords, 0);
  return obj;
}

void HeapWriter::setClass(oop obj, oop classOop) {
  uint32_t type = header(obj) & HeaderTypeMask;
  if (type == HeaderShort || type == HeaderFree) return;
  setWord(obj - 4, (classOop & ~HeaderTypeMask) | type);
}

oop HeapWriter::classWordOf(oop obj) const {
  uint32_t type = header(obj) & HeaderTypeMask;
  if (type == HeaderShort || type == HeaderFree) return 0;
  return word(obj - 4) & ~HeaderTypeMask;
}

uint32_t HeapWriter::word(uint32_t address) const {
  assert(contains(address) && address % 4 == 0);
  return words[(address - baseAddress) / 4];
}

void HeapWriter::setWord(uint32_t address, uint32_t value) {
  assert(contains(address) && address % 4 == 0);
  words[(address - baseAddress) / 4] = value;
}

uint32_t HeapWriter::byteSize(oop obj) const {
  uint32_t h = header(obj);
  // A free chunk has no format or class bits; its whole word apart from the type is the size.
  if ((h & HeaderTypeMask) == HeaderFree) return h & ~HeaderTypeMask;
  uint32_t size = h & SizeFieldMask;
  if (size == 0 && (h & HeaderTypeMask) == HeaderSizeAndClass) size = word(obj - 8) & ~HeaderTypeMask;
  return size;
}

uint32_t HeapWriter::fieldCount(oop obj) const { return (byteSize(obj) - 4) / 4; }

uint32_t HeapWriter::byteCount(oop obj) const {
  // Removes the base header and the spare bytes counted in the format: a 5-byte object has size
  // 12, and 12 - 4 - 3 = 5.
  return byteSize(obj) - 4 - (((header(obj) >> FormatShift) & FormatMask) & 3);
}

void HeapWriter::setField(oop obj, uint32_t index, oop value) {
  assert(index < fieldCount(obj));
  setWord(fieldAddress(obj, index), value);
}

oop HeapWriter::field(oop obj, uint32_t index) const {
  assert(index < fieldCount(obj));
  return word(fieldAddress(obj, index));
}

// Bytes sit in the words in host order, as the heap holds them once loaded.
static uint8_t *bytePointerIn(std::vector<uint32_t> &words, uint32_t offset) {
  return reinterpret_cast<uint8_t *>(words.data()) + offset;
}

uint8_t HeapWriter::byteAt(oop obj, uint32_t index) const {
  assert(index < byteCount(obj));
  return reinterpret_cast<const uint8_t *>(words.data())[obj - baseAddress + 4 + index];
}

// Bytes past count keep their earlier contents, so a shorter second write does not clear the rest.
void HeapWriter::setBytes(oop obj, const void *data, uint32_t count) {
  assert(count <= byteCount(obj));
  if (count > 0) std::memcpy(bytePointerIn(words, obj - baseAddress + 4), data, count);
}

std::vector<oop> HeapWriter::objects() const {
  std::vector<oop> result;
  uint32_t chunk = baseAddress;
  while (chunk < end()) {
    // A chunk may begin with a size or class word. These carry the same type bits as the base
    // header, so the first word alone tells how many bytes to skip.
    oop obj = chunk + headerPrefixBytes(word(chunk));
    result.push_back(obj);
    chunk = obj + byteSize(obj);
  }
  return result;
}
