// Clipboard text conversion and the character tables it goes through.
#include "host/common/charactertables.h"
#include "host/common/clipboardtext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CharacterTables, LowHalfIsIdentityAndTheTablesAreInverse) {
  for (int c = 0; c < 128; c++) EXPECT_EQ(hostToImageChars[c], c);
  for (int c = 0; c < 256; c++) EXPECT_EQ(imageToHostChars[hostToImageChars[c]], c);
  EXPECT_EQ(hostToImageChars[0xE9], 0x8E);  // é
  EXPECT_EQ(hostToImageChars[0x80], 0xAD);
  EXPECT_EQ(hostToImageChars[0xFF], 0xD8);
  EXPECT_EQ(hostToImageChar(0x1FF), 0xD8);
}

TEST(ClipboardText, CrLfBecomesCrAndBack) {
  const char host[] = "a\r\nb";
  EXPECT_EQ(imageLengthOfHostText(host, 4), 3u);
  char image[8] = {};
  EXPECT_EQ(hostTextToImage(host, 4, image, sizeof image), 3u);
  EXPECT_EQ(std::string(image, 3), "a\rb");
  EXPECT_EQ(imageTextToHost("a\rb", 3), "a\r\nb");
  EXPECT_EQ(imageTextToHost("x\r", 2), "x\r\n");  // a CR at the end too
}

TEST(ClipboardText, CharactersAreTranslatedBothWays) {
  const std::string host = "caf\xE9\r\n\xC4";
  std::string image(imageLengthOfHostText(host.data(), host.size()), '?');
  hostTextToImage(host.data(), host.size(), &image[0], image.size());
  EXPECT_EQ(image, "caf\x8E\r\x80");
  EXPECT_EQ(imageTextToHost(image.data(), image.size()), host);
}

// A clipboard that changed since its size was asked never writes past the
// capacity the caller has.
TEST(ClipboardText, ReadIsBoundedByTheCapacity) {
  char image[4] = {'-', '-', '-', '-'};
  EXPECT_EQ(hostTextToImage("abcdef", 6, image, 3), 3u);
  EXPECT_EQ(std::string(image, 4), "abc-");
  EXPECT_EQ(hostTextToImage("a\r", 2, image, 4), 2u);  // a CR at the very end stays a CR
  EXPECT_EQ(image[1], '\r');
}

}  // namespace
