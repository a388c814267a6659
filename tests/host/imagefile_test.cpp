/*
 * Checks the calls that open, read, write, position, close and remove image files. Each test
 * starts with a file holding the bytes 1 to 10 and a symbolic link whose target does not exist. An
 * open answers a handle, or 0 when it fails, and only a limited number can be open at once, so the
 * tests close what they open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "host/hostinterface.h"
#include "tempdir.h"

namespace {

class ImageFile : public ::testing::Test {
 protected:
  TempDirectory dir;
  std::string existing = dir.file("existing");
  void SetUp() override {
    writeBytes(existing, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::filesystem::create_symlink(dir.file("target"), dir.file("dangling"));
  }
};

// The "wb" row uses a file of its own, because the size of the existing file is checked after the
// loop. Failed opens pass their 0 on to the close, which must accept it.
TEST_F(ImageFile, OnlyReadAndWriteModesOpen) {
  struct Case {
    std::string path;
    const char *mode;
    bool opens;
  } cases[] = {
      {existing, "rb", true},
      {dir.file("missing"), "rb", false},
      {dir.file("created"), "wb", true},
      {dir.file("fresh"), "xb", true},
      {existing, "xb", false},
      {dir.file("dangling"), "xb", false},
      {existing, "ab", false},
      {existing, "a", false},
      {existing, "r+b", false},
      {existing, "", false},
  };
  for (const Case &c : cases) {
    HostImageFile file = hostImageFileOpen(c.path.c_str(), c.mode);
    EXPECT_EQ(file != 0, c.opens) << c.path << " " << c.mode;
    hostImageFileClose(file);
  }
  EXPECT_EQ(hostImageFileOpen(nullptr, "rb"), 0u);
  EXPECT_EQ(hostImageFileOpen(existing.c_str(), nullptr), 0u);
  EXPECT_EQ(std::filesystem::file_size(existing), 10u);  // the failed "a" and "xb" left it alone
  EXPECT_FALSE(std::filesystem::exists(dir.file("target"))) << "\"xb\" made nothing through the link";
}

// The second removal answers 0 because the link itself is already gone.
TEST_F(ImageFile, RemoveTakesTheNameAndNeverTheLinksTarget) {
  std::filesystem::create_symlink(existing, dir.file("link"));
  EXPECT_EQ(hostImageFileRemove(dir.file("link").c_str()), 1);
  EXPECT_EQ(std::filesystem::file_size(existing), 10u);
  EXPECT_EQ(hostImageFileRemove(dir.file("link").c_str()), 0);
  EXPECT_EQ(hostImageFileRemove(nullptr), 0);
}

// Twelve bytes are written, but the seek back to 4 before closing leaves a file of 4 bytes, the
// first word.
TEST_F(ImageFile, CloseTruncatesAtThePosition) {
  HostImageFile file = hostImageFileOpen(existing.c_str(), "wb");
  ASSERT_NE(file, 0u);
  const uint32_t words[3] = {0x11111111, 0x22222222, 0x33333333};
  EXPECT_EQ(hostImageFileWrite(words, 4, 3, file), 3u);
  EXPECT_EQ(hostImageFilePosition(file), 12u);
  hostImageFileSeek(file, 4);
  hostImageFileClose(file);
  std::string contents = readText(existing);
  ASSERT_EQ(contents.size(), 4u);
  EXPECT_EQ(std::memcmp(contents.data(), &words[0], 4), 0);
}

// From position 1 the two whole words fill buffer[0] to buffer[7]. The ninth byte is still copied
// to buffer[8] and moves the position to 10, though it is not counted.
TEST_F(ImageFile, ReadsWholeElementsAndStopsShort) {
  HostImageFile file = hostImageFileOpen(existing.c_str(), "rb");
  ASSERT_NE(file, 0u);
  hostImageFileSeek(file, 1);
  uint8_t buffer[12] = {};
  EXPECT_EQ(hostImageFileRead(buffer, 4, 3, file), 2u);  // 9 bytes left: two whole words
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[8], 10);
  EXPECT_EQ(hostImageFilePosition(file), 10u);
  EXPECT_EQ(hostImageFileRead(buffer, 0, 3, file), 0u);
  EXPECT_EQ(hostImageFileWrite(buffer, 1, 1, file), 0u);  // opened for reading
  hostImageFileClose(file);
  EXPECT_EQ(std::filesystem::file_size(existing), 10u);  // reading never truncates
}

// Seek and close answer nothing, so for them the test only shows that a bad handle does no harm to
// the run.
TEST_F(ImageFile, StaleAndForgedHandlesAreRefused) {
  HostImageFile file = hostImageFileOpen(existing.c_str(), "rb");
  ASSERT_NE(file, 0u);
  hostImageFileClose(file);
  uint8_t buffer[4];
  for (HostImageFile bad : {file, HostImageFile{0}, HostImageFile{17}, HostImageFile{0xFFFFFFFF}}) {
    EXPECT_EQ(hostImageFileRead(buffer, 1, 4, bad), 0u);
    EXPECT_EQ(hostImageFileWrite(buffer, 1, 4, bad), 0u);
    EXPECT_EQ(hostImageFilePosition(bad), 0u);
    hostImageFileSeek(bad, 3);
    hostImageFileClose(bad);
  }
}

TEST_F(ImageFile, AFullTableRefusesUntilAFileCloses) {
  std::vector<HostImageFile> open;
  // The bound of 100 ends the loop should the table never fill; the second assertion below then
  // fails.
  for (HostImageFile file; (file = hostImageFileOpen(existing.c_str(), "rb")) != 0 && open.size() < 100;)
    open.push_back(file);
  ASSERT_GT(open.size(), 1u);
  ASSERT_LT(open.size(), 100u);
  EXPECT_EQ(hostImageFileOpen(existing.c_str(), "rb"), 0u);
  hostImageFileClose(open.back());
  // The place freed by one close must be usable again at once.
  open.back() = hostImageFileOpen(existing.c_str(), "rb");
  EXPECT_NE(open.back(), 0u);
  for (HostImageFile file : open) hostImageFileClose(file);
}

}  // namespace
