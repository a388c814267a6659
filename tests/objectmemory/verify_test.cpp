// Object layout rules and the verifier's messages on crafted bad objects.
#include <functional>

#include "tests/objectmemory/imagefixture.h"

namespace {

// Checks the object memory's tagging and layout rules, then the messages its verifier gives for
// damaged objects. A LoadedKernel loads a fresh heap into the interpreter's globals and translates
// the builder's addresses with at(), so damage done in one test is gone with the next load. The
// table entries alter one live object and hand it to checkObject or checkObjectAndClass, which
// answer a message or null. The verify functions exit instead, so they run in a child process.
TEST(SmallIntegers, RangeAndTagging) {
  // The low bit is the tag and the value lies above it, sign included: 0x7FFFFFFF gives 2^30 - 1,
  // 0x80000001 gives -2^30, and 1 is stored as 1 * 2 + 1 = 3.
  EXPECT_EQ(smallIntValue(0x7FFFFFFF), SmallIntegerMax);
  EXPECT_EQ(smallIntValue(0x80000001), SmallIntegerMin);
  EXPECT_EQ(smallIntValue(0xFFFFFFFF), -1);
  EXPECT_EQ(smallIntFor(1), 3u);
  EXPECT_TRUE(isIntegerValue(SmallIntegerMax));
  EXPECT_TRUE(isIntegerValue(SmallIntegerMin));
  EXPECT_FALSE(isIntegerValue(SmallIntegerMax + 1));
  EXPECT_FALSE(isIntegerValue(SmallIntegerMin - 1));
}

// A loaded kernel with sample objects, addresses translated to the heap.
struct LoadedKernel {
  KernelBuilder k;
  SampleObjects s;
  uint32_t delta = 0;
  LoadedKernel() : s(addSampleObjects(k)) {
    ImageLoadResult result = loadBytes(imageBytes(k.heap, {}));
    EXPECT_EQ(result.status, ImageLoaded);
    // Only possible after the load, which is what sets heapBase.
    delta = heapBase - k.heap.base();
  }
  oop at(oop written) const { return written + delta; }
};

TEST(Heap, WalkVisitsEveryChunkAndStopsAtTheSentinel) {
  LoadedKernel kernel;
  size_t objects = 0, freeChunks = 0;
  oop obj = firstHeapObject();
  // Comparing with < ends the loop even if a wrong size steps over spaceEnd; the check after it
  // then catches the overshoot.
  for (; obj < spaceEnd; obj = followingChunk(obj)) (headerTypeOf(obj) == HeaderFree ? freeChunks : objects)++;
  EXPECT_EQ(obj, spaceEnd);
  EXPECT_EQ(objects, kernel.k.heap.objects().size());
  // A freshly loaded heap has all its unused room in one chunk behind the objects.
  EXPECT_EQ(freeChunks, 1u);
  oop bad;
  EXPECT_EQ(checkHeap(&bad), nullptr);
}

TEST(Heap, FieldCountsFollowFormatAndStackChunkRule) {
  LoadedKernel kernel;
  oop chunk = kernel.at(kernel.k.activeChunk);
  ASSERT_TRUE(isStackChunk(chunk));
  // Field 0 of a stack chunk says how much of it is in use, so the counts follow this value and
  // not the allocated size.
  storePointerUnchecked(chunk, 0, smallIntFor(5));
  EXPECT_EQ(indexableCountOf(chunk), 5u);
  EXPECT_EQ(liveFieldCountOf(chunk), 9u);  // three fixed fields and slots 0..5
  storePointerUnchecked(chunk, 0, nilOop);
  EXPECT_EQ(indexableCountOf(chunk), 0u);
  // With nil in field 0 the index counts as 0, which still leaves slot 0 live: three fixed fields
  // and one slot.
  EXPECT_EQ(liveFieldCountOf(chunk), 4u);

  oop text = kernel.at(kernel.s.text);
  EXPECT_EQ(byteCountOf(text), 12u);
  EXPECT_EQ(indexableCountOf(text), 12u);
  EXPECT_EQ(namedFieldCountOf(text), 0u);
  oop bytes = kernel.at(kernel.s.bytes);  // 5 bytes: 12-byte object, 3 unused
  EXPECT_EQ(objectByteSize(bytes), 12u);
  // The low bits of a byte format count the unused bytes, which gives the length back: 12 - 4 for
  // the header - 3 = 5.
  EXPECT_EQ(formatBitsOf(bytes), FormatBytes + 3);
  oop process = kernel.at(kernel.k.activeProcess);
  EXPECT_EQ(namedFieldCountOf(process), fieldCountOf(process));
  EXPECT_EQ(indexableCountOf(kernel.at(kernel.s.nested)), 4u);
  EXPECT_EQ(classOf(kernel.at(kernel.s.nested)), kernel.at(kernel.k.classes.array));
  EXPECT_EQ(classOf(smallIntFor(3)), kernel.at(kernel.k.classes.smallInteger));
  EXPECT_EQ(classOf(text), kernel.at(kernel.k.classes.string));
}

struct BadObject {
  // Also becomes the test's name suffix, so it must be unique and use only letters and digits.
  const char *name;
  // Damages the heap and answers the oop to check.
  std::function<oop(LoadedKernel &)> craft;
  bool withClass;  // the message comes from the class check
  const char *message;
};

void setHeader(oop obj, uint32_t header) { longAtPut(obj, header); }
void setFormat(oop obj, uint32_t format) {
  // Clears the old format bits first and leaves size, class index and type as they were.
  setHeader(obj, (baseHeader(obj) & ~(FormatMask << FormatShift)) | (format << FormatShift));
}

const BadObject badObjects[] = {
    {"pastSpaceEnd", [](LoadedKernel &) { return spaceEnd + 8; }, false, "oop is not a valid address"},
    {"belowHeap", [](LoadedKernel &) { return heapBase - 8; }, false, "oop is not a valid address"},
    {"unaligned", [](LoadedKernel &k) { return k.at(k.s.text) + 2; }, false, "oop is not a word-aligned address"},
    {"tooLong",
     [](LoadedKernel &k) {
       oop big = k.at(k.s.bigArray);
       // An object that would just reach spaceEnd is already refused. The cleared low bits keep
       // the size word's type that of a three-word header.
       longAtPut(big - 8, (spaceEnd - big) & ~3u);
       return big;
     },
     false, "oop size would make it extend beyond the end of memory"},
    {"freeChunk",
     [](LoadedKernel &k) {
       oop obj = k.at(k.s.nested);
       // The size is kept, so only the type bits make this a free chunk.
       setHeader(obj, objectByteSize(obj) | HeaderFree);
       return obj;
     },
     false, "oop is a free chunk, not an object"},
    {"shortWithoutCompactClass",
     [](LoadedKernel &k) {
       oop obj = k.at(k.s.nested);
       // A short header has no class word, so an index of 0 leaves the object without a class.
       setHeader(obj, baseHeader(obj) & ~(CompactClassMask << CompactClassShift));
       return obj;
     },
     false, "cannot have zero compact class field in a short header"},
    {"classWordType",
     [](LoadedKernel &k) {
       oop obj = k.at(k.s.bytes);
       // Changes the type in the class word only; the base header still has the old one.
       longAtPut(obj - 4, longAt(obj - 4) & ~3u);
       return obj;
     },
     false, "class header word has wrong type"},
    {"unknownFormat",
     [](LoadedKernel &k) {
       setFormat(k.at(k.s.nested), 7);
       return k.at(k.s.nested);
     },
     false, "oop has an unknown format type"},
    {"reservedBit",
     [](LoadedKernel &k) {
       oop obj = k.at(k.s.text);
       setHeader(obj, baseHeader(obj) | ReservedBit);
       return obj;
     },
     false, "unused header bit 30 is set; should be zero"},
    {"youngRoot",
     [](LoadedKernel &k) {
       oop obj = k.at(k.s.text);
       // Moving youngBase down to the object makes it young, and the root bit is meant for old
       // objects.
       youngBase = obj;
       setHeader(obj, baseHeader(obj) | RootBit);
       return obj;
     },
     false, "root bit is set in a young object"},
    {"smallIntegerClass",
     [](LoadedKernel &k) {
       // Compact indices start at 1 and the table's fields at 0. The array's class comes from this
       // entry, so its own header can stay intact.
       storePointerUnchecked(splObj(CompactClasses), CompactArray - 1, smallIntFor(1));
       return k.at(k.s.nested);
     },
     true, "a SmallInteger is not a valid class or behavior"},
    {"byteObjectAsClass",
     [](LoadedKernel &k) {
       oop obj = k.at(k.s.bytes);
       // The class word holds the type in its low two bits, hence the OR; the string's address is
       // then taken for the class.
       longAtPut(obj - 4, k.at(k.s.text) | HeaderClass);
       return obj;
     },
     true, "a class (behavior) must be a pointers object of size >= 3"},
    {"formatDiffersFromClass",
     [](LoadedKernel &k) {
       setFormat(k.at(k.s.nested), FormatFixed);
       return k.at(k.s.nested);
     },
     true, "object and its class (behavior) formats differ"},
    {"byteFormatsCompareHighBits",
     [](LoadedKernel &k) {
       // Byte formats are compared without their low bits, but a word object marked as bytes
       // differs in the high ones as well.
       setFormat(k.at(k.s.words), FormatBytes);
       return k.at(k.s.words);
     },
     true, "object and its class (behavior) formats differ"},
};

void PrintTo(const BadObject &b, std::ostream *os) { *os << b.name; }

class Verification : public ::testing::TestWithParam<BadObject> {};

TEST_P(Verification, NamesTheBrokenInvariant) {
  LoadedKernel kernel;
  oop obj = GetParam().craft(kernel);
  const char *message = GetParam().withClass ? checkObjectAndClass(obj) : checkObject(obj);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message, GetParam().message);
  if (!GetParam().withClass) {
    // The class check begins with the plain object check, so damage of that kind gives the same
    // message through both.
    EXPECT_STREQ(checkObjectAndClass(obj), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Objects, Verification, ::testing::ValuesIn(badObjects),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Verification, AcceptsSoundObjects) {
  LoadedKernel kernel;
  for (oop obj : {kernel.s.text, kernel.s.bytes, kernel.s.words, kernel.s.large, kernel.s.floatNumber,
                  kernel.s.nested, kernel.s.bigArray, kernel.k.activeChunk})
    EXPECT_EQ(checkObjectAndClass(kernel.at(obj)), nullptr);
  // A SmallInteger has no header to examine and is accepted as it is.
  EXPECT_EQ(checkObject(smallIntFor(-5)), nullptr);
  // Byte formats agree on the high bits only: 5 bytes (format 11) vs 8.
  EXPECT_EQ(checkObjectAndClass(kernel.at(kernel.s.bytes)), nullptr);
}

// The statement runs in a forked child, so what it does to the heap never reaches the parent;
// later checks in the same test still see the undamaged objects.
std::string fatalLog(const std::function<void()> &statement) {
  std::string log = tempPath("fatal.log");
  std::remove(log.c_str());
  EXPECT_EXIT(
      {
        hostSetLogFile(log.c_str());
        statement();
      },
      ::testing::ExitedWithCode(255), "");
  std::string text = readTextFile(log);
  std::remove(log.c_str());
  return text;
}

TEST(VerificationDeathTest, FailedChecksAreFatal) {
  LoadedKernel kernel;
  oop text = kernel.at(kernel.s.text);
  EXPECT_EQ(fatalLog([&] { verifyObject(text + 2); }), "\noop is not a word-aligned address\n\n");
  EXPECT_EQ(fatalLog([&] {
              setFormat(kernel.at(kernel.s.nested), FormatFixed);
              verifyObjectAndClass(kernel.at(kernel.s.nested));
            }),
            "\nobject and its class (behavior) formats differ\n\n");
  EXPECT_EQ(fatalLog([&] { checkedLongAt(heapBase - 4); }), "\nbad address: negative\n\n");
  // Only two bytes remain before heapLimit, too few for a four-byte read, though the address
  // itself is still inside.
  EXPECT_EQ(fatalLog([&] { checkedLongAt(heapLimit - 2); }), "\nbad address: past end of heap\n\n");
  EXPECT_EQ(checkedLongAt(text), baseHeader(text));
}

}  // namespace
