// Writes stored segments as the segment fuzzer's starting corpus: one in
// this machine's byte order, one as the other byte order writes it, and one
// whose byte objects are in the other order only. make_segment_seeds DIR
#include <cstring>

#include "fuzz/segmentheap.h"
#include "primitives/segments/segmentformat.h"

namespace {

// Elements go in as raw object pointers, so anything listed must already exist when the array is
// built.
oop arrayOf(const std::vector<oop> &elements) {
  oop a = allocate(splObj(ClassArray), static_cast<uint32_t>(elements.size()));
  for (uint32_t i = 0; i < elements.size(); i++) storePointer(a, i, elements[i]);
  return a;
}

oop bytesOf(uint32_t classIndex, const std::string &text) {
  oop b = allocate(splObj(classIndex), static_cast<uint32_t>(text.size()));
  std::memcpy(firstByteOf(b), text.data(), text.size());
  return b;
}

// Stores a small group with a cycle, byte objects with and without class
// words, and a three-word header; answers false when it cannot.
bool storeGroup(oop *segment, oop *outPointers) {
  oop text = bytesOf(ClassString, "segment seed");
  oop inner = arrayOf({text, smallIntFor(42), nilOop, trueOop});
  oop big = arrayOf(std::vector<oop>(70, falseOop));
  // Five bytes leave the last data word partly filled. The literal becomes a std::string that ends
  // at its first zero byte, so it can hold none.
  oop roots = arrayOf({inner, bytesOf(ClassByteArray, "\x01\x02\x03\x04\x05"), big});
  // roots already holds inner, so this store closes the cycle; the slot held nil until roots
  // existed.
  storePointer(inner, 2, roots);
  *segment = allocate(splObj(ClassBitmap), 300);
  *outPointers = allocate(splObj(ClassArray), 63);
  return runPrimitive(98, {nilOop, roots, *segment, *outPointers});
}

std::vector<uint32_t> bodyOf(oop segment) {
  std::vector<uint32_t> body(fieldCountOf(segment));
  std::memcpy(body.data(), bytePointer(segment + 4), 4 * body.size());
  return body;
}

// Reverses the data words of byte objects in body and leaves headers and pointer objects alone.
// The walk reads the heap, which stays unswapped, so sizes remain readable while body changes.
void swapByteObjects(oop segment, std::vector<uint32_t> &body) {
  // Body word 0 is the version word at segment + 4, so the first chunk starts at segment + 8,
  // which is body[1].
  for (uint32_t chunk = segment + 8; chunk < chunkEnd(segment);) {
    oop copy = oopOfChunk(chunk);
    if (isBytes(copy))
      for (uint32_t a = copy + 4; a < chunkEnd(copy); a += 4) body[(a - segment - 4) / 4] = byteSwapped(longAt(a));
    chunk = chunkEnd(copy);
  }
}

bool writeSeed(const std::string &path, const std::vector<uint8_t> &names, const std::vector<uint32_t> &body) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  // The count stays below 64, as the reader's modulo needs, because the out-pointer array is
  // allocated with 63 slots.
  uint8_t count = static_cast<uint8_t>(names.size());
  bool ok = std::fwrite(&count, 1, 1, out) == 1 && std::fwrite(names.data(), 1, names.size(), out) == names.size() &&
            std::fwrite(body.data(), 4, body.size(), out) == body.size();
  // fclose comes first so that the file is closed even after a failed write; buffered data may
  // fail only here.
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  oop segment, outPointers;
  if (!loadSegmentHeap() || !storeGroup(&segment, &outPointers)) {
    std::fprintf(stderr, "cannot store the seed segment\n");
    return 1;
  }
  std::vector<uint8_t> names;
  for (uint32_t i = 0; i < fieldCountOf(outPointers); i++) {
    uint32_t index = 0;
    while (index < SpecialObjectCount && splObj(index) != fetchPointer(outPointers, i)) index++;
    if (index == SpecialObjectCount) {
      std::fprintf(stderr, "out-pointer %u is no special object\n", i);
      return 1;
    }
    names.push_back(static_cast<uint8_t>(index));
  }
  std::vector<uint32_t> native = bodyOf(segment);
  std::vector<uint32_t> byteObjectsSwapped = native;
  swapByteObjects(segment, byteObjectsSwapped);
  std::vector<uint32_t> otherMachine = byteObjectsSwapped;
  // In big-endian order a string's first byte is the top byte of its first word, so it goes there
  // before the whole word is reversed.
  otherMachine[0] = ImageFormatVersion | (uint32_t(*firstByteOf(splObj(SelectorDoesNotUnderstand))) << 24);
  // Byte data was swapped once already, so this second swap restores its order in the file, while
  // headers and pointers end up reversed.
  for (uint32_t &w : otherMachine) w = byteSwapped(w);
  // Changes the top byte only; the low 24 bits of the version word stay as stored.
  byteObjectsSwapped[0] ^= 0x01000000u;
  std::string dir = argv[1];
  if (!writeSeed(dir + "/seed-native", names, native) || !writeSeed(dir + "/seed-other-machine", names, otherMachine) ||
      !writeSeed(dir + "/seed-byte-objects", names, byteObjectsSwapped)) {
    std::fprintf(stderr, "cannot write the seeds in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
