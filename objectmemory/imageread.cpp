// Reading an image file into a fresh heap: version check, header, heap
// bytes, byte-order conversion, relocation; the interpreter forgets what it
// knew of the previous heap. Resuming the saved process is left to the
// caller (interpreter/vm.h). The file is untrusted: every chunk and every pointer is
// checked before it is used, and a malformed file is reported, not followed.
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "interpreter/interpreter.h"
#include "objectmemory/collector.h"
#include "objectmemory/forwarding.h"
#include "objectmemory/objectmemory.h"

namespace {

struct ImageHeader {
  uint32_t headerStart;
  bool swapped;
  uint32_t headerSize, dataSize, baseAddress, specialObjects;
  uint32_t hashSeed, windowSize, fullScreen, extraMemory;
};

char loadMessage[200];

const char *formatLoadMessage(const char *format, ...) HOST_PRINTF(1, 2);
const char *formatLoadMessage(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(loadMessage, sizeof loadMessage, format, args);
  va_end(args);
  return loadMessage;
}

const char *const PrematureEnd = "Read failed or premature end of image file";

inline uint32_t swapBytes(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
}

void swapWords(uint32_t from, uint32_t to) {
  for (uint32_t *p = wordPointer(from), *end = wordPointer(to); p < end; p++) *p = swapBytes(*p);
}

// 0: the version is stored natively at offset; 1: byte-swapped; -1: neither.
int versionOrderAt(HostImageFile file, uint32_t offset, uint32_t *firstWord) {
  uint32_t word = 0;
  hostImageFileSeek(file, offset);
  bool read = hostImageFileRead(&word, 4, 1, file) == 1;
  *firstWord = word;
  if (!read) return -1;
  if (word == ImageFormatVersion) return 0;
  if (swapBytes(word) == ImageFormatVersion) return 1;
  return -1;
}

// Finds the header, also behind a 512-byte prefix; leaves the file just
// after the version word.
bool findHeader(HostImageFile file, uint32_t fileOffset, ImageHeader *header, uint32_t *firstWord) {
  uint32_t start = fileOffset;
  int order = versionOrderAt(file, start, firstWord);
  if (order < 0 && fileOffset == 0) {
    uint32_t ignored;
    start = ImagePrefixBytes;
    order = versionOrderAt(file, start, &ignored);
  }
  if (order < 0) return false;
  header->headerStart = start;
  header->swapped = order == 1;
  hostImageFileSeek(file, start + 4);
  return true;
}

const char *readHeaderWords(HostImageFile file, ImageHeader *h) {
  uint32_t words[8];
  if (hostImageFileRead(words, 4, 8, file) != 8) return PrematureEnd;
  if (h->swapped)
    for (uint32_t &w : words) w = swapBytes(w);
  h->headerSize = words[0];
  h->dataSize = words[1];
  h->baseAddress = words[2];
  h->specialObjects = words[3];
  h->hashSeed = words[4] == 0 ? 999 : words[4];
  h->windowSize = words[5];
  h->fullScreen = words[6];
  h->extraMemory = words[7];
  if (h->headerSize < ImageHeaderBytes)
    return formatLoadMessage("Malformed image file: header size %u is below %u", h->headerSize, ImageHeaderBytes);
  if (h->dataSize == 0 || (h->dataSize & 3))
    return formatLoadMessage("Malformed image file: data size %u is not a positive multiple of 4", h->dataSize);
  return nullptr;
}

const char *reserveHeap(const ImageHeader &h, uint32_t heapSize) {
  if (uint64_t(heapSize) < uint64_t(h.dataSize) + ImageHeapSlack) return "Insufficient memory for this image";
  uintptr_t base = hostReserveHeap(h.dataSize + ImageHeapSlack, heapSize);
  // Every address of the heap must fit an oop.
  if (base == 0 || uint64_t(base) + heapSize > 0xFFFFFFFFull) return "Failed to allocate memory for the heap";
  heapBase = static_cast<uint32_t>(base);
  heapLimit = (heapBase + heapSize - 24) & ~3u;
  spaceEnd = heapBase + h.dataSize;
  return nullptr;
}

// One bit per heap word, by offset from the start of the data: set where an
// object's oop is.
struct ObjectStarts {
  std::vector<uint32_t> bits;
  uint32_t size = 0;

  void reset(uint32_t dataSize) {
    size = dataSize;
    bits.assign(dataSize / 128 + 1, 0);
  }
  void mark(uint32_t offset) { bits[offset / 128] |= 1u << (offset / 4 % 32); }
  bool contains(uint32_t offset) const {
    if (offset >= size || (offset & 3)) return false;
    return (bits[offset / 128] >> (offset / 4 % 32)) & 1;
  }
};

ObjectStarts objectStarts;

// First walk over the data as read: checks that the chunks tile it exactly,
// records where objects start and restores the byte order of byte objects.
const char *checkChunks(const ImageHeader &h) {
  uint32_t end = spaceEnd;
  objectStarts.reset(h.dataSize);
  for (uint32_t chunk = heapBase; chunk < end;) {
    uint32_t offset = chunk - heapBase;
    uint32_t first = longAt(chunk);
    oop obj = chunk + headerPrefixBytes(first);
    if (uint64_t(obj) + 4 > end)
      return formatLoadMessage("Malformed image file: chunk at offset %u has no room for its header", offset);
    uint32_t type = headerTypeOf(obj);
    uint32_t expectedPrefix = (type & 2) ? 0 : (type == HeaderClass ? 4 : 8);
    if (expectedPrefix != obj - chunk || (type == HeaderSizeAndClass && (longAt(chunk + 4) & HeaderTypeMask) != 0))
      return formatLoadMessage("Malformed image file: header words of the chunk at offset %u do not agree", offset);
    uint32_t size = objectByteSize(obj);
    if (size < 4 || (size & 3))
      return formatLoadMessage("Malformed image file: chunk at offset %u has the impossible size %u", offset, size);
    if (uint64_t(obj) + size > end)
      return formatLoadMessage("Malformed image file: chunk at offset %u runs past the end of the data", offset);
    if (type != HeaderFree) {
      uint32_t format = formatBitsOf(obj);
      if (format == 5 || format == 7)
        return formatLoadMessage("Malformed image file: object at offset %u has the unknown format %u", offset, format);
      // The collector rebuilds header types from this rule.
      uint32_t header = baseHeader(obj);
      uint32_t ruled = (header & SizeFieldMask) == 0 ? HeaderSizeAndClass
                       : compactIndexOf(obj)         ? HeaderShort
                                                     : HeaderClass;
      if (type != ruled)
        return formatLoadMessage("Malformed image file: object at offset %u has header type %u where its size and "
                                 "class fields call for %u",
                                 offset, type, ruled);
      objectStarts.mark(obj - heapBase);
      if (h.swapped && isByteFormat(format)) swapWords(obj + 4, obj + size);
    }
    chunk = obj + size;
  }
  return nullptr;
}

// The special objects array, and which compact class indexes name a class,
// found before relocation through the file's own addresses.
const char *findRoots(const ImageHeader &h, uint32_t *compactClassesPresent) {
  uint32_t delta = heapBase - h.baseAddress;
  if (!objectStarts.contains(h.specialObjects - h.baseAddress))
    return formatLoadMessage("Malformed image file: the special objects array %08X is not an object", h.specialObjects);
  oop specials = h.specialObjects + delta;
  if (!isPointers(specials) || fieldCountOf(specials) < 3)
    return "Malformed image file: the special objects array is not a pointer object of at least 3 fields";
  *compactClassesPresent = 0;
  if (fieldCountOf(specials) <= CompactClasses) return nullptr;
  oop nil = fetchPointer(specials, NilObject);
  oop compact = fetchPointer(specials, CompactClasses);
  if (isSmallInt(compact) || !objectStarts.contains(compact - h.baseAddress) || !isPointers(compact + delta))
    return nullptr;
  uint32_t count = fieldCountOf(compact + delta);
  for (uint32_t k = 1; k <= CompactClassMask && k <= count; k++) {
    oop cls = fetchPointer(compact + delta, k - 1);
    if (!isSmallInt(cls) && cls != nil && objectStarts.contains(cls - h.baseAddress)) *compactClassesPresent |= 1u << k;
  }
  return nullptr;
}

const char *relocatePointer(uint32_t *field, uint32_t fileBase, uint32_t delta, uint32_t objOffset,
                            const char *what) {
  if (!objectStarts.contains(*field - fileBase))
    return formatLoadMessage("Malformed image file: %s of the object at offset %u does not point at an object", what,
                             objOffset);
  *field += delta;
  return nullptr;
}

// Second walk: adds delta to every pointer and class word (also when delta
// is 0), clears root bits and counts the objects.
const char *relocate(uint32_t fileBase, uint32_t compactClassesPresent, uint32_t *objectCount) {
  uint32_t delta = heapBase - fileBase;
  uint32_t count = 0;
  for (uint32_t chunk = heapBase; chunk < spaceEnd;) {
    oop obj = oopOfChunk(chunk);
    chunk = chunkEnd(obj);
    if (headerTypeOf(obj) == HeaderFree) continue;
    uint32_t offset = obj - heapBase;
    longAtPut(obj, baseHeader(obj) & ~RootBit);
    uint32_t k = compactIndexOf(obj);
    if (k != 0 && !(compactClassesPresent & (1u << k)))
      return formatLoadMessage(
          "Malformed image file: object at offset %u names compact class %u, which the compact classes array lacks",
          offset, k);
    uint32_t live = liveFieldCountOf(obj);
    for (uint32_t i = 0; i < live; i++) {
      uint32_t *field = wordPointer(fieldAddress(obj, i));
      if (isSmallInt(*field)) continue;
      if (const char *bad = relocatePointer(field, fileBase, delta, offset, "a field")) return bad;
    }
    if (headerTypeOf(obj) != HeaderShort) {
      uint32_t *classWord = wordPointer(obj - 4);
      uint32_t type = *classWord & HeaderTypeMask;
      *classWord &= ~HeaderTypeMask;
      const char *bad = relocatePointer(classWord, fileBase, delta, offset, "the class word");
      *classWord |= type;
      if (bad) return bad;
    }
    count++;
  }
  *objectCount = count;
  return nullptr;
}

}  // namespace

bool holdsImageVersion(HostImageFile file) {
  ImageHeader header;
  uint32_t firstWord;
  return findHeader(file, 0, &header, &firstWord);
}

int32_t checkImageVersion(HostImageFile file, uint32_t fileOffset) {
  ImageHeader header;
  uint32_t firstWord;
  if (findHeader(file, fileOffset, &header, &firstWord)) return header.swapped ? 1 : 0;
  // Nobody may be there to answer: the mismatch ends the run as any other
  // image that cannot be read does.
  hostLog("This interpreter (vers. %u) cannot read image file (vers. %u)\n", ImageFormatVersion, firstWord);
  hostExitWithStatus(-1);
}

namespace {

// Header, heap bytes, byte order, checks and relocation; answers what went
// wrong, or nullptr.
const char *loadHeap(HostImageFile file, uint32_t heapSize, ImageHeader &h, uint32_t *objectCount) {
  if (const char *bad = readHeaderWords(file, &h)) return bad;
  if (const char *bad = reserveHeap(h, heapSize)) return bad;
  hostImageFileSeek(file, h.headerStart + h.headerSize);
  if (hostImageFileRead(bytePointer(heapBase), 1, h.dataSize, file) != h.dataSize) return PrematureEnd;
  if (h.swapped) swapWords(heapBase, spaceEnd);
  youngBase = spaceEnd;  // everything loaded is old
  uint32_t compactClassesPresent = 0;
  const char *bad = checkChunks(h);
  if (!bad) bad = findRoots(h, &compactClassesPresent);
  if (!bad) bad = relocate(h.baseAddress, compactClassesPresent, objectCount);
  objectStarts.bits = std::vector<uint32_t>();
  return bad;
}

}  // namespace

ImageLoadResult loadImage(HostImageFile file, uint32_t heapSize, uint32_t fileOffset) {
  ImageLoadResult result{ImageLoadFailed, 0, 0, nullptr};
  ImageHeader h{};
  if (!findHeader(file, fileOffset, &h, &result.foundVersion)) {
    result.status = ImageVersionMismatch;
    return result;
  }
  uint32_t objectCount = 0;
  result.message = loadHeap(file, heapSize, h, &objectCount);
  if (result.message) return result;
  hashSeed = h.hashSeed;
  imageWindowSize = h.windowSize;
  savedFullScreen = h.fullScreen;
  extraMemory = h.extraMemory;
  freeChunk = spaceEnd;  // the free chunk follows the last object
  survivorCount = objectCount;
  layFreeChunk();
  specialObjects = h.specialObjects + (heapBase - h.baseAddress);
  nilOop = splObj(NilObject);
  falseOop = splObj(FalseObject);
  trueOop = splObj(TrueObject);
  if ((result.message = checkSpecialObjects()) || (result.message = checkClasses())) return result;
  resetCollectorState();
  clearYoungRoots();
  forgetNamedPrimitiveBindings();
  forgetInterpreterState();
  result.status = ImageLoaded;
  result.dataSize = h.dataSize;
  return result;
}

uint32_t readImage(HostImageFile file, uint32_t heapSize, uint32_t fileOffset) {
  checkImageVersion(file, fileOffset);
  ImageLoadResult result = loadImage(file, heapSize, fileOffset);
  if (result.status != ImageLoaded) fatalError(result.message);
  return result.dataSize;
}
