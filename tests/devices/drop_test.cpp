// The drop module through the real proxy on a list the host's drop target
// would fill, and the bitmap file a dropped picture becomes.
#include <cstdio>
#include <string>

#include "host/common/bitmapfile.h"
#include "host/common/droppedfiles.h"
#include "tests/devices/scratchfile.h"
#include "tests/largeint/modulefixture.h"

namespace {

// Checks the drop primitives on a list that the test sets with droppedFilesReplace, and the two
// plain functions that turn a dropped picture into a bitmap file. request() runs a primitive with
// an index into that list; a handle it answers is then passed to FilePlugin's own primitives. The
// list lives outside the fixture, so TearDown clears it, and it unloads FilePlugin besides the
// module under test. The bitmap and picture tests need neither module nor fixture.
class DropTest : public ModuleFixture {
 protected:
  DropTest() : ModuleFixture("DropPlugin") {}
  void TearDown() override {
    droppedFilesClear();
    EXPECT_EQ(unloadModule("FilePlugin"), 1);
    ModuleFixture::TearDown();
  }
  // The answer of a primitive with the index, or 0 when it failed.
  oop request(const char *function, int32_t index) {
    return runNamed(function, {nilOop, smallIntFor(index)}) ? result : 0;
  }
  static std::string textOf(oop string) {
    // The length comes from the object itself, so the text need not end in a zero byte.
    return std::string(reinterpret_cast<const char *>(firstByteOf(string)), byteCountOf(string));
  }
};

TEST_F(DropTest, NamesAreFetchedByIndexWithinTheLastDrop) {
  droppedFilesReplace({"/tmp/a file with spaces.txt", "/tmp/second"});
  oop first = request("primitiveDropRequestFileName", 1);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(classOf(first), splObj(ClassString));
  EXPECT_EQ(textOf(first), "/tmp/a file with spaces.txt");
  EXPECT_EQ(textOf(request("primitiveDropRequestFileName", 2)), "/tmp/second");
  // Indexes count from 1, so with two names 0 and 3 are the nearest ones outside.
  for (int32_t outside : {0, 3, -1}) EXPECT_EQ(request("primitiveDropRequestFileName", outside), 0u) << outside;
  droppedFilesReplace({"/tmp/only"});
  EXPECT_EQ(request("primitiveDropRequestFileName", 2), 0u) << "a drop replaces the list";
  EXPECT_FALSE(runNamed("primitiveDropRequestFileName", {nilOop, nilOop}));
}

TEST_F(DropTest, AHandleIsTheFileOpenedReadOnly) {
  ScratchFile dropped("dropped");
  ASSERT_FALSE(dropped.path().empty());
  // Index 2 is in the list but its file cannot be opened, while index 3 is not in the list at all;
  // both must fail.
  droppedFilesReplace({dropped.path(), "/tmp/plovex-drop-no-such-file"});
  oop record = request("primitiveDropRequestFileHandle", 1);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(byteCountOf(record), 20u);
  oop buffer = allocate(splObj(ClassString), 16);
  ASSERT_TRUE(runModuleFunction("FilePlugin", "primitiveFileRead",
                                {nilOop, record, buffer, smallIntFor(1), smallIntFor(16)}));
  // Sixteen bytes were asked for, but the file holds only the seven of "dropped".
  EXPECT_EQ(smallIntValue(result), 7);
  EXPECT_FALSE(runModuleFunction("FilePlugin", "primitiveFileWrite",
                                 {nilOop, record, buffer, smallIntFor(1), smallIntFor(1)}))
      << "read-only";
  EXPECT_TRUE(runModuleFunction("FilePlugin", "primitiveFileClose", {nilOop, record}));
  EXPECT_EQ(request("primitiveDropRequestFileHandle", 2), 0u) << "a file that has gone";
  EXPECT_EQ(request("primitiveDropRequestFileHandle", 3), 0u);
}

// A packed bitmap: info header (40 bytes), colours, then pixels.
std::vector<uint8_t> packed(uint16_t bits, uint32_t used, size_t pixelBytes, uint32_t compression = 0) {
  std::vector<uint8_t> b(40, 0);
  // Writes the low n bytes of v, lowest first, as bitmap headers store their numbers on every
  // machine.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b[at + i] = uint8_t(v >> (8 * i));
  };
  put(0, 40, 4), put(4, 2, 4), put(8, 2, 4), put(12, 1, 2), put(14, bits, 2), put(16, compression, 4), put(32, used, 4);
  // A count of 0 means the full palette for up to 8 bits a pixel and no table above that.
  // Compression 3 adds three four-byte colour masks. So 8 bits with count 0 gives 256 * 4 = 1024
  // bytes, 4 bits with count 3 gives 12, and 16 bits with masks gives 12.
  size_t table = (used ? used : (bits <= 8 ? 1u << bits : 0)) * 4 + (compression == 3 ? 12 : 0);
  b.resize(40 + table + pixelBytes, 0x5A);
  return b;
}

uint32_t le32(const std::vector<uint8_t> &f, size_t at) {
  // The top byte is made unsigned before the shift, because a value of 128 or more shifted by 24
  // does not fit a signed int.
  return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | uint32_t(f[at + 3]) << 24;
}

TEST(DroppedBitmap, TheFileHeaderCountsHeaderTableAndPixels) {
  struct Case {
    std::vector<uint8_t> dib;
    uint32_t pixelsAt;
  } cases[] = {
      {packed(24, 0, 16), 14 + 40},
      {packed(8, 0, 4), 14 + 40 + 1024},
      {packed(4, 3, 4), 14 + 40 + 12},
      {packed(16, 0, 8, 3), 14 + 40 + 12},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(bitmapFileFromPackedBitmap(c.dib.data(), c.dib.size(), &file));
    // The file is the packed bitmap behind a 14-byte header: the first case has 40 + 16 = 56 bytes
    // and becomes 70, with its pixels at 54.
    ASSERT_EQ(file.size(), c.dib.size() + 14);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(le32(file, 2), file.size());
    EXPECT_EQ(le32(file, 6), 0u);
    EXPECT_EQ(le32(file, 10), c.pixelsAt);
    EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), file.begin() + 14));
  }
}

// Another program's sizes are not believed: a table or header past the
// data, a colour count beyond 256, an unknown header.
TEST(DroppedBitmap, SizesThatRunPastTheDataAreRefused) {
  std::vector<uint8_t> file;
  std::vector<uint8_t> table = packed(8, 0, 4);
  // Leaves 1000 bytes after the header where an 8-bit palette needs 1024.
  table.resize(40 + 1000);
  std::vector<uint8_t> many = packed(8, 0, 4);
  // Sets the colour count to 0x7FFFFFFF; times four bytes it no longer fits 32 bits.
  many[32] = 0xFF, many[33] = 0xFF, many[34] = 0xFF, many[35] = 0x7F;
  std::vector<uint8_t> header = packed(24, 0, 16);
  header[0] = 41;
  std::vector<uint8_t> shortHeader = packed(24, 0, 0);
  // Cuts the data inside the 40-byte header, so the colour count at offset 32 is not there to
  // read.
  shortHeader.resize(20);
  for (const auto &bad : {table, many, header, shortHeader})
    EXPECT_FALSE(bitmapFileFromPackedBitmap(bad.data(), bad.size(), &file));
  EXPECT_FALSE(bitmapFileFromPackedBitmap(nullptr, 0, &file));
}

TEST(DroppedPicture, BoundsBeyondReasonAreRefused) {
  int32_t w = 0, h = 0;
  // The bounds are left, top, right, bottom: 110 - 10 = 100 wide and 70 - 20 = 50 high.
  EXPECT_TRUE(pictureBitmapSize(10, 20, 110, 70, &w, &h));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // Each row breaks one rule: no width, negative height, a width of 4294967295 that would wrap to
  // -1 in 32 bits, too wide, too high, and right before left. The lowest integer is written as a
  // subtraction because 2147483648 alone does not fit an int.
  const int32_t bad[][4] = {{0, 0, 0, 10},   {0, 0, 10, -1},     {-2147483647 - 1, 0, 2147483647, 10},
                            {0, 0, 8193, 1}, {0, 0, 1, 100000}, {5, 5, 4, 6}};
  for (const auto &b : bad) EXPECT_FALSE(pictureBitmapSize(b[0], b[1], b[2], b[3], &w, &h)) << b[2];
}

}  // namespace
