// The heap: oops, object headers, formats, classes, the special objects
// array and the boundary pointers. Everything that reads or writes objects
// goes through these definitions; none of them allocates.
#ifndef PLOVEX_OBJECTMEMORY_H
#define PLOVEX_OBJECTMEMORY_H

#include <cstdint>

// For the helpers the engine's handlers need in place: the dispatch
// function is too big for the compiler to inline them on its own.
#if defined(__GNUC__)
#define PLOVEX_INLINE inline __attribute__((always_inline))
#else
#define PLOVEX_INLINE inline
#endif

// A 32-bit word: a SmallInteger when bit 0 is set, else the address of an
// object's base header. On 64-bit hosts the heap lies below 4 GiB, so an
// address always fits.
typedef uint32_t oop;

// ---- Boundary pointers and the registers mirroring special objects -------

extern uint32_t heapBase;   // first chunk of the image
extern uint32_t youngBase;  // everything below is old
extern uint32_t freeChunk;  // the one free chunk, directly after the last object
extern uint32_t spaceEnd;   // end of the free chunk; holds the sentinel word 6
extern uint32_t heapLimit;  // end of the committed range minus 24 bytes

extern oop specialObjects;
extern oop nilOop, falseOop, trueOop;

extern uint32_t hashSeed;  // identity-hash generator state
// Carried from image to image for the host and the VM parameters.
extern uint32_t imageWindowSize;
extern uint32_t savedFullScreen;
extern uint32_t extraMemory;

// ---- Raw memory ----------------------------------------------------------

inline uint32_t *wordPointer(uint32_t address) {
  return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(address));
}
inline uint8_t *bytePointer(uint32_t address) {
  return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(address));
}
inline uint32_t longAt(uint32_t address) { return *wordPointer(address); }
inline void longAtPut(uint32_t address, uint32_t value) { *wordPointer(address) = value; }

// ---- SmallIntegers -------------------------------------------------------

constexpr int32_t SmallIntegerMin = -0x40000000;
constexpr int32_t SmallIntegerMax = 0x3FFFFFFF;

inline bool isSmallInt(oop value) { return (value & 1) != 0; }
inline int32_t smallIntValue(oop value) { return static_cast<int32_t>(value) >> 1; }
inline oop smallIntFor(int32_t value) { return (static_cast<uint32_t>(value) << 1) | 1; }
// Bits 31 and 30 equal.
inline bool isIntegerValue(int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  return static_cast<int32_t>(bits ^ (bits << 1)) >= 0;
}

// ---- Header words --------------------------------------------------------

enum HeaderType : uint32_t {
  HeaderSizeAndClass = 0,  // size word and class word in front
  HeaderClass = 1,         // class word in front
  HeaderFree = 2,          // a free chunk
  HeaderShort = 3,         // class from the compact class index
};

constexpr uint32_t HeaderTypeMask = 3;
constexpr uint32_t SizeFieldMask = 0xFC;
constexpr uint32_t FormatShift = 8;
constexpr uint32_t FormatMask = 0xF;
constexpr uint32_t CompactClassShift = 12;
constexpr uint32_t CompactClassMask = 0x1F;
constexpr uint32_t HashShift = 17;
constexpr uint32_t HashMask = 0xFFF;
constexpr uint32_t ReservedBit = 0x20000000;
constexpr uint32_t RootBit = 0x40000000;
constexpr uint32_t MarkBit = 0x80000000;
constexpr uint32_t SentinelWord = 6;  // a 4-byte free-chunk header
constexpr uint32_t StackChunkCompactIndex = 4;

enum ObjectFormat : uint32_t {
  FormatEmpty = 0,
  FormatFixed = 1,
  FormatIndexable = 2,
  FormatFixedAndIndexable = 3,
  FormatWeak = 4,
  FormatWords = 6,
  FormatBytes = 8,  // 8..11: the low two bits count unused bytes
};

inline uint32_t baseHeader(oop obj) { return longAt(obj); }
inline uint32_t headerTypeOf(oop obj) { return baseHeader(obj) & HeaderTypeMask; }
inline uint32_t formatBitsOf(oop obj) { return (baseHeader(obj) >> FormatShift) & FormatMask; }
inline uint32_t compactIndexOf(oop obj) { return (baseHeader(obj) >> CompactClassShift) & CompactClassMask; }
inline uint32_t hashOf(oop obj) { return (baseHeader(obj) >> HashShift) & HashMask; }

inline bool isPointerFormat(uint32_t format) { return format <= FormatWeak; }
inline bool isByteFormat(uint32_t format) { return format >= FormatBytes; }
inline bool isPointers(oop obj) { return isPointerFormat(formatBitsOf(obj)); }
inline bool isBytes(oop obj) { return isByteFormat(formatBitsOf(obj)); }
inline bool isWords(oop obj) { return formatBitsOf(obj) == FormatWords; }

// Bytes between a chunk's start and its oop, told by the chunk's first word.
inline uint32_t headerPrefixBytes(uint32_t firstWord) {
  if (firstWord & 2) return 0;
  return (firstWord & 1) ? 4 : 8;
}

// The object's whole size from a base header (which may have been saved
// elsewhere while the object is forwarded): base header and fields, extra
// headers excluded. For a free chunk, the chunk's size.
inline uint32_t objectByteSizeWith(oop obj, uint32_t header) {
  if ((header & HeaderTypeMask) == HeaderFree) return header & ~HeaderTypeMask;
  uint32_t size = header & SizeFieldMask;
  if (size == 0 && (header & HeaderTypeMask) == HeaderSizeAndClass) size = longAt(obj - 8) & ~HeaderTypeMask;
  return size;
}
inline uint32_t objectByteSize(oop obj) { return objectByteSizeWith(obj, baseHeader(obj)); }

inline uint32_t fieldCountOf(oop obj) {
  uint32_t size = objectByteSize(obj);
  return size < 4 ? 0 : (size - 4) / 4;
}
inline uint32_t byteCountOf(oop obj) {
  uint32_t size = objectByteSize(obj);
  uint32_t unused = 4 + (formatBitsOf(obj) & 3);
  return size < unused ? 0 : size - unused;
}

inline uint32_t fieldAddress(oop obj, uint32_t index) { return obj + 4 + 4 * index; }
inline oop fetchPointer(oop obj, uint32_t index) { return longAt(fieldAddress(obj, index)); }
inline void storePointerUnchecked(oop obj, uint32_t index, oop value) { longAtPut(fieldAddress(obj, index), value); }
inline uint8_t *firstByteOf(oop obj) { return bytePointer(obj + 4); }

// ---- Special objects -----------------------------------------------------

enum SpecialObjectIndex : uint32_t {
  NilObject = 0,
  FalseObject = 1,
  TrueObject = 2,
  SchedulerAssociation = 3,
  ClassBitmap = 4,
  ClassSmallInteger = 5,
  ClassString = 6,
  ClassArray = 7,
  ClassFloat = 9,
  ClassContextHandle = 10,
  ClassClosure = 11,
  ClassPoint = 12,
  ClassLargePositiveInteger = 13,
  TheDisplay = 14,
  ClassMessage = 15,
  ClassCompiledMethod = 16,
  TheLowSpaceSemaphore = 17,
  ClassSemaphore = 18,
  ClassCharacter = 19,
  SelectorDoesNotUnderstand = 20,
  SelectorCannotReturn = 21,
  TheInputSemaphore = 22,
  SpecialSelectors = 23,
  CharacterTable = 24,
  SelectorMustBeBoolean = 25,
  ClassByteArray = 26,
  CompactClasses = 28,
  TheTimerSemaphore = 29,
  TheInterruptSemaphore = 30,
  SelectorStackOverflow = 31,
  SelectorCannotInterpret = 34,
  ClassStackChunk = 36,
  ExternalObjects = 38,
  TheFinalizationSemaphore = 41,
  ClassLargeNegativeInteger = 42,
  PluginClassFirst = 43,
  PluginClassLast = 47,
  SelectorAboutToReturn = 48,
  SelectorUnwindPassesMarkedFrame = 49,
  ClassHolder = 50,
  SpecialObjectCount = 51,
};
// The special sends' selectors, each followed by its argument count.
constexpr uint32_t SpecialSelectorCount = 31;

inline oop splObj(uint32_t index) { return fetchPointer(specialObjects, index); }

// ---- Classes and layout words --------------------------------------------

enum ClassField : uint32_t { ClassSuperclass = 0, ClassMethodDictionary = 1, ClassLayout = 2 };
// A class keeps its name (a byte object) in field 6; a metaclass has six
// fields and keeps its class in field 5.
constexpr uint32_t ClassNameField = 6;
constexpr uint32_t MetaclassThisClassField = 5;

// L is the layout word without its tag bit.
inline uint32_t layoutFixedWords(uint32_t L) { return ((L >> 2) & 0x3F) | ((L >> 11) & 0xC0); }
inline uint32_t layoutFixedBytes(uint32_t L) { return (L & 0xFC) | ((L & 0x60000) >> 9); }
inline uint32_t layoutFixedFields(uint32_t L) { uint32_t w = layoutFixedWords(L); return w == 0 ? 0 : w - 1; }
inline uint32_t layoutFormat(uint32_t L) { return (L >> FormatShift) & FormatMask; }
inline uint32_t layoutCompactIndex(uint32_t L) { return (L >> CompactClassShift) & CompactClassMask; }
// The inverse: the layout word (tag included) for instances of that shape.
inline oop layoutWordFor(uint32_t fixedFields, uint32_t format, uint32_t compactIndex) {
  uint32_t words = fixedFields + 1;
  uint32_t L = ((words & 0x3F) << 2) | ((words & 0xC0) << 11) | (format << FormatShift) |
               (compactIndex << CompactClassShift);
  return L | 1;
}

inline oop classOf(oop obj) {
  if (isSmallInt(obj)) return splObj(ClassSmallInteger);
  uint32_t k = compactIndexOf(obj);
  if (k != 0) return fetchPointer(splObj(CompactClasses), k - 1);
  return longAt(obj - 4) & ~HeaderTypeMask;
}

// An instance of exactly class Array (special object 7), not of a subclass.
inline bool isExactArray(oop obj) { return !isSmallInt(obj) && classOf(obj) == splObj(ClassArray); }

inline bool isStackChunkHeader(uint32_t header) {
  return ((header >> CompactClassShift) & CompactClassMask) == StackChunkCompactIndex &&
         ((header >> FormatShift) & FormatMask) == FormatFixedAndIndexable;
}
inline bool isStackChunk(oop obj) { return isStackChunkHeader(baseHeader(obj)); }

// A stack chunk counts only the slots up to its saved top (field 0); the slot
// at the saved top holds the top value and is live too.
inline uint32_t stackChunkSavedTop(oop chunk) {
  oop top = fetchPointer(chunk, 0);
  return isSmallInt(top) && smallIntValue(top) > 0 ? static_cast<uint32_t>(smallIntValue(top)) : 0;
}

// Fields the collector traces and the loader relocates: every field of a
// pointer object, up to the saved top of a stack chunk, none of raw data.
inline uint32_t liveFieldCountWith(oop obj, uint32_t header) {
  if (!isPointerFormat((header >> FormatShift) & FormatMask)) return 0;
  uint32_t size = objectByteSizeWith(obj, header);
  uint32_t count = size < 4 ? 0 : (size - 4) / 4;
  if (isStackChunkHeader(header) && count > 0) {
    uint32_t live = 4 + stackChunkSavedTop(obj);
    if (live < count) count = live;
  }
  return count;
}
inline uint32_t liveFieldCountOf(oop obj) { return liveFieldCountWith(obj, baseHeader(obj)); }

uint32_t namedFieldCountOf(oop obj);
uint32_t indexableCountOf(oop obj);

// ---- Walking the heap ----------------------------------------------------

inline oop oopOfChunk(uint32_t chunkStart) { return chunkStart + headerPrefixBytes(longAt(chunkStart)); }
inline oop firstHeapObject() { return oopOfChunk(heapBase); }
inline uint32_t chunkEnd(oop obj) { return obj + objectByteSize(obj); }
// The next chunk's oop; at or above spaceEnd the walk is over.
inline oop followingChunk(oop obj) { return oopOfChunk(chunkEnd(obj)); }
// Like followingChunk, skipping free chunks; 0 at spaceEnd.
oop followingObject(oop obj);

// ---- Verification and fatal errors ---------------------------------------

// Answers nullptr when the object is sound, else the message naming the
// first violated invariant.
const char *checkObject(oop obj);
const char *checkObjectAndClass(oop obj);
// Fatal when the check fails.
void verifyObject(oop obj);
void verifyObjectAndClass(oop obj);
// Checks every object of the heap and every pointer it holds.
const char *checkHeap(oop *badObject);
// What a loaded image must hold before the engine may follow it unchecked:
// the special objects array, and the class (with its superclasses) of every
// object. nullptr when it is fit, else what is wrong.
const char *checkSpecialObjects();
const char *checkClasses();

// Logs a blank line, the message and two line ends, prints the active call
// stack once, and exits with status -1.
[[noreturn]] void fatalError(const char *message);
// When set, fatalError hands the message to it first; a harness that runs
// many heaps in one process (the fuzzers) leaves the run from there.
extern void (*fatalErrorHandler)(const char *message);
// Word fetch for crash reports: fatal outside the heap.
uint32_t checkedLongAt(uint32_t address);

// Resets the external-call record of every named-primitive method.
void forgetNamedPrimitiveBindings();

// ---- Image file ----------------------------------------------------------

#include "host/hostinterface.h"

constexpr uint32_t ImageFormatVersion = 6602;
constexpr uint32_t ImageHeaderBytes = 64;
constexpr uint32_t ImagePrefixBytes = 512;
constexpr uint32_t ImageHeapSlack = 100000;

enum ImageLoadStatus { ImageLoaded, ImageVersionMismatch, ImageLoadFailed };

struct ImageLoadResult {
  ImageLoadStatus status;
  uint32_t dataSize;
  uint32_t foundVersion;  // the first word read, when the version does not match
  const char *message;    // what went wrong, when it failed
};

// Whether the file holds the format number in either byte order, at its
// start or behind the prefix.
bool holdsImageVersion(HostImageFile file);
// 0 native byte order, 1 swapped; on neither it logs the mismatch and ends
// the program with status 255.
int32_t checkImageVersion(HostImageFile file, uint32_t fileOffset);
// Reads the image into a fresh heap; answers the data size. Any failure is
// fatal.
uint32_t readImage(HostImageFile file, uint32_t heapSize, uint32_t fileOffset);
// The same, answering failures instead of ending the program. Neither
// makes a process active: resumeSavedProcess does.
ImageLoadResult loadImage(HostImageFile file, uint32_t heapSize, uint32_t fileOffset);
// Writes the heap up to dataSize under the current image name; the outcome
// is in primOk.
void writeImage(uint32_t dataSize);

#endif
