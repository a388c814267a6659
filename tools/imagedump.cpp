// plovex-imagedump FILE: prints an image file's header, loads it, counts its
// objects by format and by class, and verifies the heap. The image may be
// damaged, so every object the counting reads is checked first. Exit status
// 0 when the heap verified, 1 otherwise.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "objectmemory/objectmemory.h"

namespace {

// Reads the file twice: first as raw bytes, so the header can be printed in either byte order,
// then through loadImage, which sets up the heap. main sets objectsEnd from the load result before
// printCounts walks the objects. The walk relies on isObject, safeField and safeClassOf to check
// addresses before following them. checkHeap runs last, so the counts appear even when
// verification fails.
uint32_t swapBytes(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

bool readFile(const char *path, std::vector<uint8_t> *bytes) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  std::fclose(file);
  return true;
}

// Builds the word from the highest byte down, whatever the host's byte order: 78 56 34 12 gives
// 0x12345678. The caller must know that four bytes exist at offset.
uint32_t wordIn(const std::vector<uint8_t> &bytes, size_t offset) {
  uint32_t w = 0;
  for (int i = 3; i >= 0; i--) w = (w << 8) | bytes[offset + i];
  return w;  // little-endian reading; swapped below when needed
}

struct HeaderField {
  const char *name;
  // Counted from the version word, so one table serves both header positions.
  uint32_t offset;
};

const HeaderField HeaderFields[] = {
    {"header size", 4},  {"data size", 8},    {"base address", 12}, {"special objects", 16},
    {"hash seed", 20},   {"window size", 24}, {"full screen", 28},  {"extra memory", 32},
};

// Prints the header; false when no version word is found at 0 or 512.
bool printHeader(const std::vector<uint8_t> &bytes) {
  for (size_t start : {size_t{0}, size_t{ImagePrefixBytes}}) {
    if (bytes.size() < start + ImageHeaderBytes) continue;
    uint32_t version = wordIn(bytes, start);
    bool little = version == ImageFormatVersion;
    // The version word decides the byte order for the whole header: a match after swapping means
    // that the other fields need swapping too.
    if (!little && swapBytes(version) != ImageFormatVersion) continue;
    std::printf("header at offset %zu, %s-endian, version %u\n", start, little ? "little" : "big",
                ImageFormatVersion);
    for (const HeaderField &f : HeaderFields) {
      uint32_t w = wordIn(bytes, start + f.offset);
      if (!little) w = swapBytes(w);
      // Two 16-bit halves share this word: 0x04000300 prints as 1024 x 768.
      if (f.offset == 24)
        std::printf("  %-16s %u x %u\n", f.name, w >> 16, w & 0xFFFF);
      else
        std::printf("  %-16s %u (0x%08x)\n", f.name, w, w);
    }
    return true;
  }
  std::printf("no image header found (version %u at offset 0 or %u)\n", ImageFormatVersion, ImagePrefixBytes);
  return false;
}

// ---- Guarded reads of a possibly damaged heap ------------------------------

uint32_t objectsEnd;  // the end of the last object

// The order of tests matters: tag, alignment and range come before the header is read. The next
// tests make sure that the one or two words some headers keep in front also lie inside the heap.
bool isObject(oop obj) {
  if (isSmallInt(obj) || obj % 4 != 0 || obj < heapBase || obj + 4 > objectsEnd) return false;
  if (headerTypeOf(obj) == HeaderFree) return false;
  if (headerTypeOf(obj) == HeaderSizeAndClass && obj < heapBase + 8) return false;
  if (headerTypeOf(obj) == HeaderClass && obj < heapBase + 4) return false;
  uint32_t size = objectByteSize(obj);
  // Comparing with the remaining space avoids adding a damaged size to obj, which could wrap past
  // 32 bits and seem to fit.
  return size >= 4 && size <= objectsEnd - obj;
}

// Gives 0 for a bad object, raw data or an index past the end, so calls can be nested without
// checks between them.
oop safeField(oop obj, uint32_t index) {
  return isObject(obj) && isPointers(obj) && index < fieldCountOf(obj) ? fetchPointer(obj, index) : 0;
}

// obj must have passed isObject already, since its header is read unguarded. Compact index 2
// selects field 1 of the compact classes array; index 0 means the class is in the word before the
// header, which a short header lacks.
oop safeClassOf(oop obj) {
  uint32_t k = compactIndexOf(obj);
  oop cls = k != 0 ? safeField(safeField(specialObjects, CompactClasses), k - 1)
                   : (headerTypeOf(obj) == HeaderShort ? 0 : longAt(obj - 4) & ~HeaderTypeMask);
  return isObject(cls) && isPointers(cls) && fieldCountOf(cls) >= 3 ? cls : 0;
}

std::string byteString(oop obj) {
  if (!isObject(obj) || !isBytes(obj)) return "";
  uint32_t n = std::min<uint32_t>(byteCountOf(obj), 100);
  std::string text;
  for (uint32_t i = 0; i < n; i++) {
    uint8_t c = firstByteOf(obj)[i];
    text += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  }
  return text;
}

std::string className(oop cls, int depth) {
  // depth stops the recursion if damaged metaclasses refer to each other in a loop.
  if (depth < 1 || !isObject(cls)) return "bad class";
  // A metaclass is known by its size: a header word and 6 fields make 28 bytes, while a plain
  // class has at least 7 fields.
  if (objectByteSize(cls) == 28) return className(safeField(cls, 5), depth - 1) + " class";
  std::string name = byteString(safeField(cls, 6));
  return name.empty() ? "unnamed class" : name;
}

void printCounts() {
  uint32_t byFormat[16] = {};
  std::map<std::string, uint32_t> byClass;
  uint32_t total = 0;
  for (uint32_t chunk = heapBase; chunk + 4 <= objectsEnd;) {
    // chunk is the first header word, and obj is the last one, after any prefix words.
    oop obj = chunk + headerPrefixBytes(longAt(chunk));
    // The next object is found only through this one's size, so the walk cannot skip damage. A
    // size that passes is at least 4, which keeps the walk moving forward.
    if (!isObject(obj)) {
      std::printf("damaged chunk at 0x%08x: walk stopped\n", chunk);
      break;
    }
    total++;
    byFormat[formatBitsOf(obj)]++;
    oop cls = safeClassOf(obj);
    // Classes with the same name share one row.
    byClass[cls == 0 ? "bad class" : className(cls, 5)]++;
    chunk = obj + objectByteSize(obj);
  }
  std::printf("%u objects\nby format:\n", total);
  for (uint32_t f = 0; f < 16; f++)
    if (byFormat[f] != 0) std::printf("  %2u %8u\n", f, byFormat[f]);
  std::vector<std::pair<std::string, uint32_t>> rows(byClass.begin(), byClass.end());
  // The map supplies rows in name order, and the stable sort keeps that order among equal counts.
  std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  std::printf("by class:\n");
  for (const auto &row : rows) std::printf("  %8u %s\n", row.second, row.first.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!readFile(argv[1], &bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  if (!printHeader(bytes)) return 1;

  HostImageFile file = hostImageFileOpen(argv[1], "rb");
  if (file == 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  ImageLoadResult result = loadImage(file, static_cast<uint32_t>(bytes.size()) + 4 * 1024 * 1024, 0);
  hostImageFileClose(file);
  if (result.status != ImageLoaded) {
    std::printf("load failed: %s\n", result.message != nullptr ? result.message : "version mismatch");
    return 1;
  }
  // Must be set before printCounts, because isObject measures against it.
  objectsEnd = heapBase + result.dataSize;
  printCounts();

  oop bad = 0;
  const char *problem = checkHeap(&bad);
  if (problem != nullptr) {
    std::printf("heap check failed: %s (oop 0x%08x)\n", problem, bad);
    return 1;
  }
  std::printf("heap verified\n");
  return 0;
}
