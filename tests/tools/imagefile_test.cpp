// Image files written by the heap writer: header, byte orders, prefix,
// relocation, and a real load of the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "tools/heapwriter/heapwriter.h"

namespace {

// Writes kernel heaps as image files and checks them first byte by byte in memory, then by loading
// them from disk. imageBytes turns a heap and its options into a file image, and littleWordAt
// reads words from it whatever the host's byte order. The SmallImage tests compare images of the
// same heap under different options, so a difference comes from the option alone. LoadWritten
// sends the file through writeImageFile and loadImage and inspects the live heap.
uint32_t littleWordAt(const std::vector<uint8_t> &bytes, size_t offset) {
  return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t swapped(uint32_t w) { return (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24); }

// A kernel with one string and one word object to tell the orders apart.
struct SmallImage : ::testing::Test {
  KernelBuilder k;
  oop text = 0, words = 0;
  void SetUp() override {
    text = k.string("abcdefg");
    // Four different bytes, so that any wrong order is visible.
    words = k.wordObject(k.classes.bitmap, {0x11223344u});
    // Hangs both objects on the special objects array, the root the image header names.
    k.heap.setField(k.specialObjectsArray, 8, k.array({text, words}));
  }
  // Where an object's base header lies in a file without prefix. Its class and size words, if it
  // has them, come before this offset.
  size_t dataOffset(oop obj) const { return ImageHeaderBytes + (obj - k.heap.base()); }
};

TEST_F(SmallImage, HeaderHoldsTheHeapsState) {
  ImageOptions options;
  options.windowSize = (800u << 16) | 600u;
  options.fullScreen = 1;
  options.extraMemory = 77;
  std::vector<uint8_t> file = imageBytes(k.heap, options);
  ASSERT_EQ(file.size(), ImageHeaderBytes + k.heap.dataSize());
  // The header words in file order. The hash seed is the heap's own here because the options leave
  // it unset.
  const uint32_t expected[9] = {ImageFormatVersion, ImageHeaderBytes, k.heap.dataSize(), k.heap.base(),
                                k.specialObjectsArray, k.heap.hashSeed, options.windowSize, 1, 77};
  for (uint32_t i = 0; i < 9; i++) EXPECT_EQ(littleWordAt(file, 4 * i), expected[i]) << "word " << i;
  for (uint32_t i = 9; i < 16; i++) EXPECT_EQ(littleWordAt(file, 4 * i), 0u) << "word " << i;
}

TEST_F(SmallImage, ExplicitHashSeedIsWrittenAsGiven) {
  ImageOptions options;
  // Zero is a seed like any other and must not be taken for an unset option; the seed is word 5,
  // at offset 20.
  options.hashSeed = 0;
  EXPECT_EQ(littleWordAt(imageBytes(k.heap, options), 20), 0u);
}

TEST_F(SmallImage, BigEndianSwapsEveryWordButByteObjectFields) {
  std::vector<uint8_t> little = imageBytes(k.heap, {});
  ImageOptions options;
  options.bigEndian = true;
  std::vector<uint8_t> big = imageBytes(k.heap, options);
  ASSERT_EQ(big.size(), little.size());
  for (size_t i = 0; i < ImageHeaderBytes; i += 4) EXPECT_EQ(littleWordAt(big, i), swapped(littleWordAt(little, i)));

  // A byte object is treated in two ways: its header word is swapped like other words, while its
  // characters stay in reading order from offset 4.
  size_t textAt = dataOffset(text);
  EXPECT_EQ(littleWordAt(big, textAt), swapped(littleWordAt(little, textAt)));  // its header
  EXPECT_EQ(std::string(big.begin() + textAt + 4, big.begin() + textAt + 11), "abcdefg");
  size_t wordsAt = dataOffset(words);
  EXPECT_EQ(big[wordsAt + 4], 0x11);  // a word object is a number, not bytes
  EXPECT_EQ(big[wordsAt + 7], 0x44);

  // Every other heap word is swapped.
  size_t swappedWords = 0, keptWords = 0;
  for (size_t i = ImageHeaderBytes; i < little.size(); i += 4) {
    uint32_t l = littleWordAt(little, i), b = littleWordAt(big, i);
    // Words that read the same both ways, such as 0, match here first and count as swapped. Only
    // the contents of byte objects should reach the second branch.
    if (b == swapped(l)) swappedWords++;
    else if (b == l) keptWords++;
    else ADD_FAILURE() << "word at " << i << " is neither kept nor swapped";
  }
  EXPECT_GT(swappedWords, keptWords);
}

TEST_F(SmallImage, PrefixPutsTheHeaderAt512) {
  std::vector<uint8_t> plain = imageBytes(k.heap, {});
  ImageOptions options;
  options.prefix512 = true;
  // A fill other than zero shows that the prefix really comes from the option.
  options.prefixFill = 0xA5;
  std::vector<uint8_t> prefixed = imageBytes(k.heap, options);
  ASSERT_EQ(prefixed.size(), plain.size() + ImagePrefixBytes);
  for (size_t i = 0; i < ImagePrefixBytes; i++) ASSERT_EQ(prefixed[i], 0xA5) << i;
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), prefixed.begin() + ImagePrefixBytes));
}

// Chunk walk over the file's data with the loader's arithmetic.
TEST_F(SmallImage, WalkOfTheDataEndsExactlyAtItsEnd) {
  std::vector<uint8_t> file = imageBytes(k.heap, {});
  uint32_t dataSize = littleWordAt(file, 8);
  // Offsets here count from the start of the heap data, not of the file.
  auto at = [&](uint32_t offset) { return littleWordAt(file, ImageHeaderBytes + offset); };
  uint32_t chunk = 0, objects = 0;
  while (chunk < dataSize) {
    // A chunk begins with its first header word; the object is the base header behind the prefix.
    uint32_t obj = chunk + headerPrefixBytes(at(chunk));
    uint32_t header = at(obj);
    ASSERT_NE(header & HeaderTypeMask, HeaderFree) << "free chunk at " << chunk;
    uint32_t size = header & SizeFieldMask;
    if ((header & HeaderTypeMask) == HeaderSizeAndClass) {
      ASSERT_EQ(size, 0u);
      // The size word carries the type bits too, and they must be masked off before it is used as
      // a length.
      size = at(obj - 8) & ~HeaderTypeMask;
    }
    // Stops the test on a zero size, with which a chunk without prefix would never advance.
    ASSERT_GE(size, 4u);
    chunk = obj + size;
    objects++;
  }
  // The loop also ends when a chunk runs past the data, so only equality proves that the last
  // object fits.
  EXPECT_EQ(chunk, dataSize);
  EXPECT_EQ(objects, k.heap.objects().size());
}

TEST_F(SmallImage, RelocationMovesPointersOnly) {
  std::vector<uint8_t> here = imageBytes(k.heap, {});
  ImageOptions options;
  options.baseAddress = 0x02000000;
  std::vector<uint8_t> there = imageBytes(k.heap, options);
  // Unsigned, so the additions below also come out right when the new base is lower than the old
  // one.
  uint32_t delta = 0x02000000 - k.heap.base();
  EXPECT_EQ(littleWordAt(there, 12), 0x02000000u);
  EXPECT_EQ(littleWordAt(there, 16), k.specialObjectsArray + delta);
  // Relocation changes the contents of words and not their places, so addresses in the original
  // heap locate them in both files.
  auto wordAt = [&](const std::vector<uint8_t> &f, uint32_t address) {
    return littleWordAt(f, ImageHeaderBytes + (address - k.heap.base()));
  };
  oop assoc = k.schedulerAssociation;
  EXPECT_EQ(wordAt(there, fieldAddress(assoc, 1)), k.scheduler + delta);
  oop process = k.activeProcess;  // has a class word
  // A class word is an address with type bits in it. The delta is a multiple of 4 and leaves those
  // bits alone.
  EXPECT_EQ(wordAt(there, process - 4), wordAt(here, process - 4) + delta);
  EXPECT_EQ(wordAt(there, process - 4) & HeaderTypeMask, HeaderClass);
  EXPECT_EQ(wordAt(there, fieldAddress(k.activeChunk, 0)), smallIntFor(0));
  EXPECT_EQ(wordAt(there, fieldAddress(k.activeChunk, 3)), k.activeProcess + delta);
  // This value is even and so looks like an object pointer; only the object's format tells the
  // writer to leave it.
  EXPECT_EQ(wordAt(there, fieldAddress(words, 0)), 0x11223344u);
  EXPECT_EQ(wordAt(there, text), wordAt(here, text));
}

// ---- Loading what was written ----------------------------------------------

struct LoadCase {
  const char *what;
  bool bigEndian, prefix512;
  uint32_t baseAddress;
};

const LoadCase LoadCases[] = {
    {"little", false, false, 0},
    {"big", true, false, 0},
    {"little behind a prefix", false, true, 0},
    {"big behind a prefix", true, true, 0},
    {"saved at another base", false, false, 0x10000000},
};

class LoadWritten : public ::testing::TestWithParam<LoadCase> {};

// Takes each combination of byte order, prefix and base through a file and the loader. The objects
// are then found from the loaded special objects array, as addresses from the builder's heap no
// longer apply.
TEST_P(LoadWritten, VerifiesAndReadsTheSameObjects) {
  const LoadCase &c = GetParam();
  KernelBuilder k;
  oop text = k.string("hello, world");
  k.heap.setField(k.specialObjectsArray, 8, text);
  ImageOptions options;
  options.bigEndian = c.bigEndian;
  options.prefix512 = c.prefix512;
  options.baseAddress = c.baseAddress;
  // The process id keeps test processes running side by side from sharing a file.
  std::string path = ::testing::TempDir() + "heapwriter-" + std::to_string(getpid()) + ".image";
  ASSERT_TRUE(writeImageFile(k.heap, path, options));

  HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
  ASSERT_NE(file, 0u);
  // Gives the heap 0x400000 bytes beyond the data.
  ImageLoadResult result = loadImage(file, k.heap.dataSize() + 0x400000, 0);
  hostImageFileClose(file);
  // Removed before the status is asserted, since a failed assertion leaves the test at once.
  std::remove(path.c_str());
  ASSERT_EQ(result.status, ImageLoaded) << (result.message ? result.message : "");
  EXPECT_EQ(result.dataSize, k.heap.dataSize());

  oop bad = 0;
  const char *problem = checkHeap(&bad);
  EXPECT_EQ(problem, nullptr) << problem << " at " << bad;
  oop loadedText = fetchPointer(specialObjects, 8);
  ASSERT_TRUE(isBytes(loadedText));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(loadedText)), byteCountOf(loadedText)),
            "hello, world");
  EXPECT_EQ(classOf(loadedText), splObj(ClassString));
  // Goes from nil to its class and on to the name, which needs correct pointers and untouched
  // bytes together.
  oop nilName = fetchPointer(classOf(nilOop), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(nilName)), byteCountOf(nilName)), "UndefinedObject");
  oop chunkClass = splObj(ClassStackChunk);
  EXPECT_EQ(fetchPointer(splObj(CompactClasses), StackChunkCompactIndex - 1), chunkClass);
}

INSTANTIATE_TEST_SUITE_P(Orders, LoadWritten, ::testing::ValuesIn(LoadCases),
                         [](const auto &info) {
                           // Test names may hold only letters, digits and underscores, so "big
                           // behind a prefix" becomes big_behind_a_prefix.
                           std::string name = info.param.what;
                           for (char &ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
