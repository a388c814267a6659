/*
 * Checks the texts the host gives the image: numbered attributes, the image name and the directory
 * of the executable. Each is fetched in two steps, a length and then a read into a buffer of that
 * size, which the helpers wrap. The image name and the arguments are kept for the whole process,
 * so each test that depends on them sets them first.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>

#include "host/posix/posixHost.h"
#include "interpreter/interpreter.h"

namespace {

// Expects the read to deliver just the length announced; an unknown index has length 0 and gives
// an empty text.
std::string attribute(int32_t index) {
  int32_t length = hostAttributeLength(index);
  std::string text(static_cast<size_t>(length), '\0');
  EXPECT_EQ(hostAttributeRead(index, &text[0], length), length);
  return text;
}

std::string imageName() {
  std::string text(static_cast<size_t>(hostImageNameLength()), '\0');
  hostImageNameRead(&text[0], static_cast<int32_t>(text.size()));
  return text;
}

std::string lowercase(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// readlink adds no closing null, so the text is bounded by the length it answers.
std::string executablePath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  return std::string(buffer, static_cast<size_t>(length));
}

// Index 2 and up are the image's options; -1 and down are the VM's own arguments, so -4 is the
// fourth, "x.log". Numbers past either list are empty, and INT32_MIN is included because it has no
// positive counterpart.
TEST(Attributes, NumberedTexts) {
  hostSetImageName("/images/test.image");
  hostSetArguments({"./plovex", "-headless", "-log:", "x.log"}, {"first", "second"});
  struct utsname names;
  ASSERT_EQ(uname(&names), 0);
  struct Case {
    int32_t index;
    std::string text;
  } cases[] = {
      {0, executablePath()},
      {1, "/images/test.image"},
      {2, "first"},
      {3, "second"},
      {4, ""},
      {1000, ""},
      {-1, "./plovex"},
      {-2, "-headless"},
      {-4, "x.log"},
      {-5, ""},
      {INT32_MIN, ""},
      {1001, "unix"},
      {1002, lowercase(names.sysname)},
      {1003, names.machine},
      {1004, InterpreterVersion},
      {5000, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(attribute(c.index), c.text) << c.index;
}

// The dashes show that nothing past the limit is touched, not even by a closing null.
TEST(Attributes, ReadCopiesAtMostTheLimit) {
  char buffer[8] = "-------";
  EXPECT_EQ(hostAttributeRead(1001, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer), "un-----");
  EXPECT_EQ(hostAttributeRead(1001, buffer, -1), 0);
  EXPECT_EQ(hostAttributeRead(1001, nullptr, 4), 0);
}

// Only a name without a slash keeps the old directory. The given length ends the name, so 9 takes
// "new.image" out of the longer text. The full result is cut at 260 characters: "/a/" and 257
// more.
TEST(ImageName, ABareNameKeepsTheDirectory) {
  struct Case {
    std::string old, name;
    int32_t length;
    std::string expected;
  } cases[] = {
      {"/a/old.image", "new.image", 9, "/a/new.image"},
      {"/a/old.image", "new.image and more", 9, "/a/new.image"},
      {"/a/old.image", "/b/other.image", 14, "/b/other.image"},
      {"/a/old.image", "sub/x.image", 11, "sub/x.image"},
      {"old.image", "new.image", 9, "new.image"},
      {"/a/old.image", std::string(300, 'n'), 300, "/a/" + std::string(257, 'n')},
      {"/a/old.image", std::string(300, '/'), 300, std::string(260, '/')},
  };
  for (const Case &c : cases) {
    hostSetImageName(c.old);
    EXPECT_EQ(hostImageNameWrite(c.name.c_str(), c.length), 1);
    EXPECT_EQ(imageName(), c.expected) << c.name;
    EXPECT_EQ(attribute(1), c.expected);
  }
}

TEST(ImageName, BadArgumentsChangeNothing) {
  hostSetImageName("/a/old.image");
  EXPECT_EQ(hostImageNameWrite(nullptr, 3), 0);
  EXPECT_EQ(hostImageNameWrite("x", -1), 0);
  EXPECT_EQ(imageName(), "/a/old.image");
}

TEST(VmPath, TheExecutablesDirectoryWithASeparator) {
  std::string exe = executablePath();
  // The + 1 keeps the slash.
  std::string expected = exe.substr(0, exe.rfind('/') + 1);
  std::string path(static_cast<size_t>(hostVmPathLength()), '\0');
  EXPECT_EQ(hostVmPathRead(&path[0], static_cast<int32_t>(path.size())), static_cast<int32_t>(path.size()));
  EXPECT_EQ(path, expected);
}

}  // namespace
