// Writing the heap back: the header, the data, and a round trip.
#include "interpreter/interpreter.h"
#include "tests/objectmemory/imagefixture.h"

namespace {

// Loads a built heap, writes it out with writeImage, checks the file's header words, and loads the
// file again to compare it with the builder's copy. writeImage takes its path from the host's
// image name and reports failure by clearing primOk, so both are set before the call.
uint32_t wordOf(const std::string &bytes, size_t offset) {
  uint32_t w = 0;
  // The inner cast stops a signed char such as 0xAB from being sign-extended over the higher
  // bytes.
  for (int i = 0; i < 4; i++) w |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
  return w;
}

TEST(ImageWrite, WritesHeaderAndDataThatLoadAgain) {
  KernelBuilder k;
  addSampleObjects(k);
  ImageOptions options;
  options.hashSeed = 31337;
  options.extraMemory = 5;
  options.fullScreen = 1;
  ASSERT_EQ(loadBytes(imageBytes(k.heap, options)).status, ImageLoaded);

  std::string path = tempPath("written.image");
  writeFile(path, std::vector<uint8_t>(1 << 20, 0xAB));  // longer than the image: must be cut
  hostSetImageName(path);
  primOk = 1;
  uint32_t dataSize = freeChunk - heapBase;
  writeImage(dataSize);
  ASSERT_EQ(primOk, 1);

  std::string file = readTextFile(path);
  ASSERT_EQ(file.size(), ImageHeaderBytes + dataSize);
  // Nine values are given; the other seven become zero, so unused header words are checked too.
  const uint32_t expected[16] = {6602, 64, dataSize, heapBase, specialObjects, 31337, hostScreenSize(), 1, 5};
  for (int i = 0; i < 16; i++) EXPECT_EQ(wordOf(file, 4 * i), expected[i]) << "header word " << i;

  std::vector<uint8_t> bytes(file.begin(), file.end());
  ASSERT_EQ(loadBytes(bytes).status, ImageLoaded);
  expectLoadedHeapMatches(k.heap);
  EXPECT_EQ(hashSeed, 31337u);
  std::remove(path.c_str());
}

TEST(ImageWrite, FailsThePrimitiveWhenTheFileCannotBeMade) {
  KernelBuilder k;
  ASSERT_EQ(loadBytes(imageBytes(k.heap, {})).status, ImageLoaded);
  hostSetImageName("/nonexistent-directory/x.image");
  primOk = 1;
  writeImage(freeChunk - heapBase);
  EXPECT_EQ(primOk, 0);
}

}  // namespace
