// The clipboard, the image name, the program's directory and the attributes,
// against what the host answers.
#include "host/posix/posixHost.h"
#include "tests/system/systemfixture.h"

namespace {

using NamesTest = SystemFixture;

// The length must come from the host function paired with the reader, since it sizes the buffer.
// The text is then cut to the count the reader returns, so a shorter read leaves no trailing zero
// bytes.
std::string hostText(int32_t length, int32_t (*read)(char *, int32_t)) {
  std::string text(static_cast<size_t>(length), '\0');
  text.resize(static_cast<size_t>(read(&text[0], length)));
  return text;
}

TEST_F(NamesTest, ImageNameReadsAndRenames) {
  hostSetImageName("/tmp/dir/first.image");
  ASSERT_TRUE(run(121, {nilOop}));
  EXPECT_EQ(stringValue(result), "/tmp/dir/first.image");
  // The length is passed separately and must match the text, here 23 characters.
  ASSERT_EQ(hostCanRenameImage("/tmp/other/second.image", 23), 1);
  oop receiver = smallIntFor(4);
  ASSERT_TRUE(run(121, {receiver, byteString("/tmp/other/second.image")}));
  EXPECT_EQ(result, receiver);
  // The new name is checked in the host first and then through the primitive, so that a name kept
  // only on one side would be noticed.
  EXPECT_EQ(hostText(hostImageNameLength(), hostImageNameRead), "/tmp/other/second.image");
  ASSERT_TRUE(run(121, {nilOop}));
  EXPECT_EQ(stringValue(result), "/tmp/other/second.image");
}

TEST_F(NamesTest, VmPathIsTheHostsDirectory) {
  ASSERT_TRUE(run(142, {nilOop}));
  std::string path = stringValue(result);
  EXPECT_EQ(path, hostText(hostVmPathLength(), hostVmPathRead));
  EXPECT_FALSE(path.empty());
}

TEST_F(NamesTest, AttributesMatchTheHostAndUnknownOnesAreEmpty) {
  hostSetImageName("/tmp/attr.image");
  hostSetArguments({"plovex", "-headless"}, {"first", "second"});
  for (int32_t index : {0, 1, 2, 3, 4, 999, 1001, 1002, 1003, 1004, 1005, -1, -2, -3, 5000}) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(run(149, {nilOop, smallIntFor(index)}));
    // The length is asked for first to size the buffer. An unknown index has length 0 and leaves
    // the expected text empty.
    std::string expected(static_cast<size_t>(hostAttributeLength(index)), '\0');
    hostAttributeRead(index, &expected[0], static_cast<int32_t>(expected.size()));
    EXPECT_EQ(stringValue(result), expected);
  }
  // The loop only shows that primitive and host agree, so two indexes are also held to fixed text.
  // Index 2 is the first entry of the second argument list.
  ASSERT_TRUE(run(149, {nilOop, smallIntFor(2)}));
  EXPECT_EQ(stringValue(result), "first");
  ASSERT_TRUE(run(149, {nilOop, smallIntFor(5000)}));
  EXPECT_EQ(stringValue(result), "");
  hostSetArguments({}, {});
}

TEST_F(NamesTest, ClipboardReadsTheHostAndWritesAString) {
  ASSERT_TRUE(run(141, {nilOop}));
  // The clipboard may hold anything at this point, so only its size is compared.
  EXPECT_EQ(byteCountOf(result), static_cast<uint32_t>(hostClipboardSize()));
  oop receiver = smallIntFor(9);
  ASSERT_TRUE(run(141, {receiver, byteString("copied")}));
  EXPECT_EQ(result, receiver);
  // Without a window system the text stays in the process.
  ASSERT_TRUE(run(141, {nilOop}));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(firstByteOf(result)), byteCountOf(result)), "copied");
}

}  // namespace
