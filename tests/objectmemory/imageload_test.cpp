// Loading images: byte orders, the prefix, relocation, the header fields,
// the memory checks and malformed files.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/objectmemory/imagefixture.h"

namespace {

// Builds a small kernel heap in memory, turns it into image bytes, sometimes changes a few of
// them, and loads the result through loadBytes. A good load is judged by the interpreter's
// globals, such as heapBase and freeChunk, and by comparing the heap with the builder's copy; a
// bad one by its status and message. Each load overwrites those globals, so a value wanted from an
// earlier load must be copied first. The death tests call readImage, which ends the process on
// failure, so it runs in a child whose log the parent reads.
struct Kernel {
  // Must stay declared before samples: members are initialised in declaration order, and
  // addSampleObjects(k) needs a finished builder.
  KernelBuilder k;
  SampleObjects samples;
  Kernel() : samples(addSampleObjects(k)) {}
};

struct OrderCase {
  const char *name;
  bool bigEndian;
  bool prefix512;
};

// gtest finds this by argument-dependent lookup when it describes a failing parameter; without it
// the case would be shown as raw bytes.
void PrintTo(const OrderCase &c, std::ostream *os) { *os << c.name; }

class LoadOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(LoadOrder, LoadsTheSameObjects) {
  Kernel kernel;
  ImageOptions options;
  options.bigEndian = GetParam().bigEndian;
  options.prefix512 = GetParam().prefix512;
  // 0xEEEEEEEE is not 6602 in either byte order, so a header wrongly taken from the filler could
  // not pass for a valid one.
  options.prefixFill = 0xEE;
  ImageLoadResult result = loadBytes(imageBytes(kernel.k.heap, options));
  ASSERT_EQ(result.status, ImageLoaded) << (result.message ? result.message : "");
  EXPECT_EQ(result.dataSize, kernel.k.heap.dataSize());
  expectLoadedHeapMatches(kernel.k.heap);
  // Unsigned arithmetic lets the delta go either way: with a writer base of 0x2000 and heapBase
  // 0x1000 it is 0xFFFFF000, and 0x2010 + delta wraps round to 0x1010.
  uint32_t delta = heapBase - kernel.k.heap.base();
  oop text = kernel.samples.text + delta;
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(text)), byteCountOf(text)), "hello, image");
  EXPECT_EQ(nilOop, kernel.k.nil + delta);
  EXPECT_EQ(trueOop, kernel.k.trueObject + delta);
  EXPECT_EQ(falseOop, kernel.k.falseObject + delta);
  // Read only on the failing path: gtest evaluates the streamed text only when the expectation
  // does not hold.
  oop bad;
  EXPECT_EQ(checkHeap(&bad), nullptr) << std::hex << bad;
}

INSTANTIATE_TEST_SUITE_P(Images, LoadOrder,
                         ::testing::Values(OrderCase{"little", false, false}, OrderCase{"big", true, false},
                                           OrderCase{"littlePrefixed", false, true},
                                           OrderCase{"bigPrefixed", true, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ImageLoad, RelocatesFromAnotherBase) {
  Kernel kernel;
  ImageOptions options;
  options.baseAddress = 0x01230000;
  std::vector<uint8_t> bytes = imageBytes(kernel.k.heap, options);
  // Pins down that the option reached the header's fourth word, low byte first: 00 00 23 01.
  ASSERT_EQ(bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24, 0x01230000);
  ASSERT_EQ(loadBytes(bytes).status, ImageLoaded);
  // Guards the test's own premise: were the heap to land on the saved base, the delta would be
  // zero and nothing would be relocated.
  EXPECT_NE(heapBase, 0x01230000u);
  expectLoadedHeapMatches(kernel.k.heap);
  EXPECT_EQ(specialObjects, kernel.k.specialObjectsArray - kernel.k.heap.base() + heapBase);
}

// Loading at the saved base still walks the heap: root bits are cleared and
// the objects counted for the free chunk's placement.
TEST(ImageLoad, WalksAtDeltaZero) {
  // The first load only finds out which address the host hands out; the second image is then saved
  // with that address as its base, so that its delta is zero.
  Kernel first;
  ASSERT_EQ(loadBytes(imageBytes(first.k.heap, {})).status, ImageLoaded);
  uint32_t base = heapBase;

  Kernel kernel;
  ImageOptions options;
  options.baseAddress = base;
  HeapWriter &heap = kernel.k.heap;
  // Sets the root bit in the writer's heap before the bytes are made, so the loader has a set bit
  // to clear.
  heap.setWord(kernel.samples.text, heap.header(kernel.samples.text) | RootBit);
  ImageLoadResult result = loadBytes(imageBytes(heap, options));
  ASSERT_EQ(result.status, ImageLoaded);
  // Where the host places a heap is not under the test's control, so another address skips the
  // remaining checks instead of failing them.
  if (heapBase != base) GTEST_SKIP() << "the host did not hand out the same base twice";
  oop text = kernel.samples.text - heap.base() + heapBase;
  EXPECT_EQ(baseHeader(text) & RootBit, 0u);
  uint32_t objects = static_cast<uint32_t>(heap.objects().size());
  EXPECT_EQ(freeChunk, heapBase + heap.dataSize());
  // One byte per object, rounded down to a multiple of four, is kept between spaceEnd and
  // heapLimit: 103 objects would reserve 100 bytes.
  EXPECT_EQ(spaceEnd, heapLimit - (objects & ~3u));
  // The free chunk fills the gap from the last object to spaceEnd, its size and type tag sharing
  // one word. The sentinel behind it is what ends a heap walk.
  EXPECT_EQ(longAt(freeChunk), (spaceEnd - freeChunk) | HeaderFree);
  EXPECT_EQ(longAt(spaceEnd), SentinelWord);
  // Everything just loaded lies below youngBase and so counts as old.
  EXPECT_EQ(youngBase, freeChunk);
}

TEST(ImageLoad, KeepsTheHeaderFields) {
  // A stored seed of 0 is replaced by 999 on loading, while a non-zero one such as 4242 is kept.
  struct Case {
    int64_t storedSeed;
    uint32_t loadedSeed;
  } cases[] = {{0, 999}, {4242, 4242}};
  for (const Case &c : cases) {
    Kernel kernel;
    ImageOptions options;
    options.hashSeed = c.storedSeed;
    // Two different 16-bit halves, together 0x04000300, so that exchanged halves would be noticed.
    options.windowSize = (1024u << 16) | 768u;
    options.fullScreen = 1;
    options.extraMemory = 777;
    ASSERT_EQ(loadBytes(imageBytes(kernel.k.heap, options)).status, ImageLoaded);
    EXPECT_EQ(hashSeed, c.loadedSeed);
    EXPECT_EQ(imageWindowSize, (1024u << 16) | 768u);
    EXPECT_EQ(savedFullScreen, 1u);
    EXPECT_EQ(extraMemory, 777u);
  }
}

TEST(ImageLoad, NeedsRoomForTheDataAndTheSlack) {
  Kernel kernel;
  std::vector<uint8_t> bytes = imageBytes(kernel.k.heap, {});
  // The smallest heap that is accepted; one byte less is refused. Being non-zero, it also keeps
  // loadBytes from substituting its own default of file size plus 4 MB.
  uint32_t exact = kernel.k.heap.dataSize() + ImageHeapSlack;
  EXPECT_EQ(loadBytes(bytes, exact).status, ImageLoaded);
  ImageLoadResult refused = loadBytes(bytes, exact - 1);
  ASSERT_EQ(refused.status, ImageLoadFailed);
  EXPECT_STREQ(refused.message, "Insufficient memory for this image");
}

TEST(ImageLoad, ReportsAnotherVersion) {
  Kernel kernel;
  std::vector<uint8_t> bytes = imageBytes(kernel.k.heap, {});
  bytes[0] = 0x99;  // 6602 is 0x19CA: the low byte changes
  ImageLoadResult result = loadBytes(bytes);
  EXPECT_EQ(result.status, ImageVersionMismatch);
  // The first four bytes read low byte first: 0x19CA with its low byte replaced is 0x1999, or
  // 6553.
  EXPECT_EQ(result.foundVersion, (6602u & ~0xFFu) | 0x99u);
}

// A bound-method literal of a named-primitive method is unbound on loading.
TEST(ImageLoad, ForgetsNamedPrimitiveBindings) {
  KernelBuilder k;
  // 5 and 9 stand in the two binding fields because they are non-zero, which makes the loader's
  // reset to 0 visible.
  oop record = k.array({k.string("Module"), k.string("function"), smallIntFor(5), smallIntFor(9)});
  MethodParts parts;
  parts.primitive = 117;
  parts.literals = {record};
  parts.bytecodes = {0};
  // The answer is not needed: adding the method to the heap is enough for the load to come across
  // it and its first literal.
  k.compiledMethod(parts);
  ASSERT_EQ(loadBytes(imageBytes(k.heap, {})).status, ImageLoaded);
  oop loaded = record - k.heap.base() + heapBase;
  EXPECT_EQ(fetchPointer(loaded, 2), smallIntFor(0));
  EXPECT_EQ(fetchPointer(loaded, 3), smallIntFor(0));
}

// ---- Malformed files ------------------------------------------------------

struct Damage {
  const char *name;
  // Changes the image bytes in place. The kernel only supplies addresses, which match the file
  // because the image is saved with default options.
  std::function<void(Kernel &, std::vector<uint8_t> &)> apply;
  const char *message;  // a part of the expected message
};

// Writes low byte first, so it suits little-endian images only. The offset is not checked: four
// bytes must exist from there on.
void putWord(std::vector<uint8_t> &bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; i++) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t getWord(const std::vector<uint8_t> &bytes, uint32_t offset) {
  uint32_t value = 0;
  // Widening before the shift matters: a byte of 0x80 or more shifted by 24 as a plain int would
  // reach the sign bit.
  for (int i = 0; i < 4; i++) value |= uint32_t(bytes[offset + i]) << (8 * i);
  return value;
}
// File offset of a heap address in an unprefixed image.
uint32_t at(const Kernel &kernel, uint32_t address) { return ImageHeaderBytes + address - kernel.k.heap.base(); }
// Stores value into a field of an object, or of the image's special objects array.
void putField(const Kernel &kernel, std::vector<uint8_t> &bytes, uint32_t obj, uint32_t index, uint32_t value) {
  // The header word sits at obj itself, so field 0 is one word further and field 2 is at obj + 12.
  putWord(bytes, at(kernel, obj + 4 * (index + 1)), value);
}
void putSpecial(const Kernel &kernel, std::vector<uint8_t> &bytes, uint32_t index, uint32_t value) {
  // Header offset 16 holds the special objects array's address as saved, which at() can translate
  // only if the image kept the writer's base.
  putField(kernel, bytes, getWord(bytes, 16), index, value);
}

// Each entry breaks one thing in an otherwise sound image, so the expected text points to one
// particular check.
const Damage damages[] = {
    {"truncated", [](Kernel &, std::vector<uint8_t> &b) { b.resize(b.size() - 100); },
     "Read failed or premature end of image file"},
    {"dataSizeBeyondFile", [](Kernel &, std::vector<uint8_t> &b) { putWord(b, 8, getWord(b, 8) + 4096); },
     "Read failed or premature end of image file"},
    {"headerOnly", [](Kernel &, std::vector<uint8_t> &b) { b.resize(40); },
     "Read failed or premature end of image file"},
    {"oddDataSize", [](Kernel &, std::vector<uint8_t> &b) { putWord(b, 8, 6); }, "data size 6"},
    {"smallHeaderSize", [](Kernel &, std::vector<uint8_t> &b) { putWord(b, 4, 16); }, "header size 16"},
    {"chunkPastData",
     [](Kernel &k, std::vector<uint8_t> &b) {  // the big array's size word
       // The three header words lie at -8 (size), -4 (class) and 0. The new size has its low two
       // bits clear, so the header type still reads correctly and only the length is wrong.
       putWord(b, at(k, k.samples.bigArray - 8), 0x100000);
     },
     "runs past the end of the data"},
    {"zeroSize",
     [](Kernel &k, std::vector<uint8_t> &b) {
       uint32_t off = at(k, k.samples.nested);
       // The array's size was 20 bytes, a header and four fields. With 0 a walk would never get
       // past this object.
       putWord(b, off, getWord(b, off) & ~SizeFieldMask);
     },
     "impossible size"},
    {"headerTypesDisagree",
     [](Kernel &k, std::vector<uint8_t> &b) {  // class word claims a size word follows
       uint32_t off = at(k, k.samples.bytes - 4);
       // The base header keeps its own type bits, so the two words now contradict each other.
       putWord(b, off, getWord(b, off) & ~3u);
     },
     "do not agree"},
    {"unknownFormat",
     [](Kernel &k, std::vector<uint8_t> &b) {
       uint32_t off = at(k, k.samples.nested);
       // The format is a four-bit field at bit 8; it is cleared first because OR alone would mix 5
       // with the old format.
       putWord(b, off, (getWord(b, off) & ~(0xFu << 8)) | (5u << 8));
     },
     "unknown format 5"},
    {"fieldOutsideHeap",
     [](Kernel &k, std::vector<uint8_t> &b) { putWord(b, at(k, k.samples.nested + 4), 0x7FFFFFF0); },
     "a field of the object"},
    {"fieldIntoAnObject",
     [](Kernel &k, std::vector<uint8_t> &b) { putWord(b, at(k, k.samples.nested + 4), k.samples.text + 4); },
     "a field of the object"},
    {"classWordOutsideHeap",
     [](Kernel &k, std::vector<uint8_t> &b) { putWord(b, at(k, k.samples.bytes - 4), 0x00000101); },
     "the class word"},
    {"specialObjectsNotAnObject", [](Kernel &, std::vector<uint8_t> &b) { putWord(b, 16, 0x12345670); },
     "special objects array"},
    {"compactIndexWithoutClass",
     [](Kernel &k, std::vector<uint8_t> &b) {
       uint32_t off = at(k, k.samples.nested);  // short header of a compact Array
       uint32_t header = getWord(b, off) & ~(CompactClassMask << CompactClassShift);
       putWord(b, off, header | (30u << CompactClassShift));
     },
     "compact class 30"},
    // Special objects the engine uses without checking them again.
    {"specialObjectsArrayShort",
     [](Kernel &k, std::vector<uint8_t> &b) {  // 40 fields, the rest of its bytes a free chunk
       // kept is 164 bytes: the header word and 40 fields. Reading the size here relies on the
       // array being short enough to have it in its base header.
       uint32_t off = at(k, getWord(b, 16)), size = getWord(b, off) & SizeFieldMask, kept = 4 + 4 * 40;
       putWord(b, off, (getWord(b, off) & ~SizeFieldMask) | kept);
       // Turning the tail into a free chunk keeps the heap gapless, so the load gets as far as the
       // check on the field count. With 50 fields, 204 - 164 = 40 bytes would become free.
       putWord(b, off + kept, (size - kept) | HeaderFree);
     },
     "special objects array is not an array of enough fields"},
    {"arrayClassSmallInteger", [](Kernel &k, std::vector<uint8_t> &b) { putSpecial(k, b, ClassArray, 3); },
     "special object 7 is not a class"},
    {"closureClassSmallInteger", [](Kernel &k, std::vector<uint8_t> &b) { putSpecial(k, b, ClassClosure, 3); },
     "special object 11 is not a class"},
    {"messageClassSmallInteger", [](Kernel &k, std::vector<uint8_t> &b) { putSpecial(k, b, ClassMessage, 3); },
     "special object 15 is not a class"},
    {"messageClassAnArray",
     [](Kernel &k, std::vector<uint8_t> &b) { putSpecial(k, b, ClassMessage, k.samples.nested); },
     "special object 15 is not a class"},
    {"classAnArray",
     [](Kernel &k, std::vector<uint8_t> &b) { putWord(b, at(k, k.samples.bytes - 4), k.samples.nested | HeaderClass); },
     "has a class that is not a class"},
    {"methodDictionarySmallInteger",
     [](Kernel &k, std::vector<uint8_t> &b) { putField(k, b, k.k.classes.association, ClassMethodDictionary, 3); },
     "has a class that is not a class"},
    {"superclassSmallInteger",
     [](Kernel &k, std::vector<uint8_t> &b) { putField(k, b, k.k.classes.association, ClassSuperclass, 3); },
     "has a class that is not a class"},
    {"layoutNil",
     [](Kernel &k, std::vector<uint8_t> &b) { putField(k, b, k.k.classes.association, ClassLayout, k.k.nil); },
     "has a class that is not a class"},
    {"specialSelectorsOfFour",
     [](Kernel &k, std::vector<uint8_t> &b) { putSpecial(k, b, SpecialSelectors, k.samples.nested); },
     "special object 23 is not an array of the special selectors"},
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.name; }

class MalformedImage : public ::testing::TestWithParam<Damage> {};

TEST_P(MalformedImage, IsRefusedWithAMessage) {
  Kernel kernel;
  std::vector<uint8_t> bytes = imageBytes(kernel.k.heap, {});
  GetParam().apply(kernel, bytes);
  ImageLoadResult result = loadBytes(bytes);
  ASSERT_EQ(result.status, ImageLoadFailed);
  // Needed before the next line, since building a std::string from null is undefined.
  ASSERT_NE(result.message, nullptr);
  EXPECT_NE(std::string(result.message).find(GetParam().message), std::string::npos) << result.message;
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedImage, ::testing::ValuesIn(damages),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- What the program shows ------------------------------------------------

// Runs statement in a child with the log going to a file; answers the log.
std::string logOfChild(const std::function<void()> &statement, int expectedStatus) {
  std::string log = tempPath("child.log");
  // A log left by an earlier run could otherwise be taken for this child's output.
  std::remove(log.c_str());
  // The child must exit by itself with the expected status; returning from statement or dying from
  // a signal fails the test. The empty pattern accepts whatever goes to standard error, as the
  // text of interest is in the log.
  EXPECT_EXIT(
      {
        hostSetLogFile(log.c_str());
        statement();
      },
      ::testing::ExitedWithCode(expectedStatus), "");
  std::string text = readTextFile(log);
  std::remove(log.c_str());
  return text;
}

HostImageFile openBytes(const std::vector<uint8_t> &bytes) {
  std::string path = tempPath("child.image");
  writeFile(path, bytes);
  return hostImageFileOpen(path.c_str(), "rb");
}

// Standard input is a pipe that never delivers: a wait for a keystroke
// would hang until the alarm ends the child with a signal.
void holdStandardInputOpen() {
  // The write end stays open in this same process, so a read from the pipe blocks instead of
  // seeing end of file.
  int ends[2];
  // Aborting ends the child with a signal, so a failed setup cannot pass for the expected exit
  // status.
  if (pipe(ends) != 0 || dup2(ends[0], 0) < 0) std::abort();
  alarm(5);
}

// A version word that is wrong read either way round, written in each byte
// order (6603 is 0x19CB; 0xCB190000 is neither 6602 nor its swap).
TEST(ImageLoadDeathTest, VersionMismatchEndsWithTheMessageAndStatus255) {
  const struct {
    uint8_t word[4];
    uint32_t readAs;
  } cases[] = {{{0x00, 0x00, 0x19, 0xCB}, 0xCB190000u}, {{0xCB, 0x19, 0x00, 0x00}, 6603u}};
  for (const auto &c : cases) {
    // 600 bytes have room for a 64-byte header at offset 0 and also at 512 (ending at 576), so
    // neither position leads to a short read instead of a version mismatch.
    std::vector<uint8_t> bytes(600, 0);
    std::copy(c.word, c.word + 4, bytes.begin());
    std::string log = logOfChild(
        [&] {
          // Called inside the child, so the test program's own standard input stays untouched.
          holdStandardInputOpen();
          readImage(openBytes(bytes), 0x1000000, 0);
        },
        255);
    // The version is printed unsigned: 0xCB190000 appears as 3407413248.
    EXPECT_EQ(log, "This interpreter (vers. 6602) cannot read image file (vers. " + std::to_string(c.readAs) + ")\n");
  }
}

TEST(ImageLoadDeathTest, FatalLoadFailuresUseTheConvention) {
  Kernel kernel;
  std::vector<uint8_t> bytes = imageBytes(kernel.k.heap, {});
  uint32_t tooSmall = kernel.k.heap.dataSize() + ImageHeapSlack - 1;
  EXPECT_EQ(logOfChild([&] { readImage(openBytes(bytes), tooSmall, 0); }, 255),
            "\nInsufficient memory for this image\n\n");
  // Only after the first child has run, because that case needs the complete file; the lambdas
  // capture bytes by reference and see its current state.
  bytes.resize(bytes.size() - 8);
  EXPECT_EQ(logOfChild([&] { readImage(openBytes(bytes), 0x1000000, 0); }, 255),
            "\nRead failed or premature end of image file\n\n");
}

}  // namespace
