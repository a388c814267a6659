/*
 * Checks how parseCommandLine sorts words into option values, flags, the image name and the
 * image's own options, and how discoverImage picks an image from a directory. The fixture writes
 * small files into a temporary directory; parse puts the real paths in place of names such as
 * "$image", adds the program name in front and hands over an argv as main would get it. Table rows
 * hold the words and the fields expected back, so a new case is usually a new row.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "host/common/hosttext.h"
#include "host/posix/posixHost.h"
#include "tempdir.h"

namespace {

typedef std::vector<std::string> Words;

// Image files in both byte orders, one behind a 512-byte prefix, and a
// document that is no image.
class CommandLineTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in order, and the paths below are built
  // from it.
  TempDirectory dir;
  std::string image = dir.file("little.image");
  std::string swapped = dir.file("big.image");
  std::string prefixed = dir.file("prefixed.image");
  std::string document = dir.file("letter.txt");

  void SetUp() override {
    writeBytes(image, {0xCA, 0x19, 0, 0, 1, 2, 3, 4});
    // The first four bytes of the file above in reverse order.
    writeBytes(swapped, {0, 0, 0x19, 0xCA});
    std::vector<uint8_t> withPrefix(512, 0);
    withPrefix.insert(withPrefix.end(), {0xCA, 0x19, 0, 0});
    writeBytes(prefixed, withPrefix);
    writeBytes(document, {'D', 'e', 'a', 'r', ' ', 's', 'i', 'r'});
  }

  // "$image" and the like stand for the fixture's files.
  std::string expand(const std::string &word) const {
    if (word == "$image") return image;
    if (word == "$swapped") return swapped;
    if (word == "$prefixed") return prefixed;
    if (word == "$document") return document;
    // Nothing writes this file, so a case that uses it can only be decided by its name.
    if (word == "$missing") return dir.file("missing.image");
    return word;
  }
  Words expand(const Words &words) const {
    Words result;
    for (const std::string &w : words) result.push_back(expand(w));
    return result;
  }

  // The pointers in argv point into the strings of all, so the program name must go in before they
  // are taken. The count comes from all and therefore leaves out the closing null.
  CommandLine parse(const Words &words) const {
    Words all = expand(words);
    all.insert(all.begin(), "plovex");
    std::vector<const char *> argv;
    for (const std::string &w : all) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(all.size()), argv.data());
  }
};

// A value taken from the next word stays in vmArguments beside its option, while the image word
// does not. A minus sign may even stand alone: "-", "1234" gives -1234. "-log:" at the end of the
// line is an empty value, not an error.
TEST_F(CommandLineTest, OptionValuesAttachedOrInTheNextWord) {
  struct Case {
    Words words;
    std::string log, service;
    uint32_t memory;
    int32_t browser;
    Words vmArguments;
  } cases[] = {
      {{"-log:file", "$image"}, "file", "", 0, 0, {"plovex", "-log:file"}},
      {{"-log:", "file", "$image"}, "file", "", 0, 0, {"plovex", "-log:", "file"}},
      {{"-log:"}, "", "", 0, 0, {"plovex", "-log:"}},
      {{"-memory:", "12", "$image"}, "", "", 12, 0, {"plovex", "-memory:", "12"}},
      {{"-memory:4294967295"}, "", "", UINT32_MAX, 0, {"plovex", "-memory:4294967295"}},
      {{"-browserWindow:", "-", "1234", "$image"}, "", "", 0, -1234, {"plovex", "-browserWindow:", "-", "1234"}},
      {{"-browserWindow:-77"}, "", "", 0, -77, {"plovex", "-browserWindow:-77"}},
      {{"-browserWindow:", "-2147483648"}, "", "", 0, INT32_MIN, {"plovex", "-browserWindow:", "-2147483648"}},
      {{"-service:", "Name", "-log:x"}, "x", "Name", 0, 0, {"plovex", "-service:", "Name", "-log:x"}},
  };
  for (const Case &c : cases) {
    CommandLine line = parse(c.words);
    SCOPED_TRACE(c.words[0]);
    EXPECT_FALSE(line.rejected);
    EXPECT_EQ(line.logFilePath, c.log);
    EXPECT_EQ(line.installServiceName, c.service);
    EXPECT_EQ(line.memoryMegabytes, c.memory);
    EXPECT_EQ(line.browserWindow, c.browser);
    EXPECT_EQ(line.vmArguments, c.vmArguments);
  }
}

TEST_F(CommandLineTest, FlagsAreSet) {
  CommandLine line = parse({"-headless", "-service95", "-broadcast95", "$image"});
  EXPECT_TRUE(line.headless);
  EXPECT_TRUE(line.runningAsService);
  EXPECT_TRUE(line.broadcastRequest);
  EXPECT_EQ(line.imageName, image);
  CommandLine none = parse({"$image"});
  EXPECT_FALSE(none.headless || none.runningAsService || none.broadcastRequest);
}

// Trailing letters, a missing or empty number, a sign that does not fit and values one past the
// range all reject the line. 4294967296 is UINT32_MAX + 1 and -2147483649 is INT32_MIN - 1; the
// table above accepts the limits themselves, so both sides of the border are held.
TEST_F(CommandLineTest, MalformedNumbersRejectTheLine) {
  const Words cases[] = {
      {"-memory:", "12x", "$image"},
      {"-memory:"},
      {"-memory:", "-3"},
      {"-memory:", "4294967296"},
      {"-memory:", ""},
      {"-browserWindow:", "-"},
      {"-browserWindow:", "x1"},
      {"-browserWindow:", "--1"},
      {"-browserWindow:", "2147483648"},
      {"-browserWindow:", "-2147483649"},
  };
  for (const Words &words : cases) EXPECT_TRUE(parse(words).rejected) << words[0] << " " << words.back();
}

// The image word is used up even when it is not kept: "$document", "x" leaves an empty name and
// only "x" as an option. A file that exists is judged by its bytes, a missing one by its suffix.
// An unknown option such as "-foo" goes to vmArguments and ends the search, so the "$image" after
// it is an ordinary image option.
TEST_F(CommandLineTest, TheImageWordIsKeptWhenItIsOrIsNamedAnImage) {
  struct Case {
    Words words;
    std::string imageName;
    Words vmArguments, imageOptions;
  } cases[] = {
      {{"$image", "a", "-b"}, "$image", {"plovex"}, {"a", "-b"}},
      {{"$swapped"}, "$swapped", {"plovex"}, {}},
      {{"$prefixed"}, "$prefixed", {"plovex"}, {}},
      {{"$document", "x"}, "", {"plovex"}, {"x"}},
      {{"$missing"}, "$missing", {"plovex"}, {}},
      {{"missing.txt", "x"}, "", {"plovex"}, {"x"}},
      {{"", "x"}, "", {"plovex"}, {"x"}},
      {{"-foo", "$image"}, "", {"plovex", "-foo"}, {"$image"}},
      {{"-headless", "$image", "-log:x"}, "$image", {"plovex", "-headless"}, {"-log:x"}},
      {{}, "", {"plovex"}, {}},
  };
  for (const Case &c : cases) {
    CommandLine line = parse(c.words);
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    EXPECT_FALSE(line.rejected);
    EXPECT_EQ(line.imageName, expand(c.imageName));
    EXPECT_EQ(line.vmArguments, c.vmArguments);
    EXPECT_EQ(line.imageOptions, expand(c.imageOptions));
  }
}

// The program name and 1023 options fill vmArguments. The next word is taken as the image word,
// which leaves 2000 - 1024 = 976 for the image.
TEST_F(CommandLineTest, ArgumentListsStopAt1024Entries) {
  Words manyOptions(2000, "-headless");
  CommandLine options = parse(manyOptions);
  EXPECT_EQ(options.vmArguments.size(), 1024u);
  EXPECT_EQ(options.imageName, "");  // the 1024th "-headless" was the image word
  EXPECT_EQ(options.imageOptions.size(), 976u);

  Words manyWords(2000, "w");
  manyWords.insert(manyWords.begin(), "$image");
  EXPECT_EQ(parse(manyWords).imageOptions.size(), 1023u);  // entry 0 is the image name
}

// Called directly because parse always adds a program name. The list still gets one entry, an
// empty string.
TEST_F(CommandLineTest, NoArgumentsAtAll) {
  CommandLine line = parseCommandLine(0, nullptr);
  EXPECT_EQ(line.vmArguments, Words{""});
  EXPECT_EQ(line.imageName, "");
}

TEST(ImageDiscovery, ImageSuffixInAnyCase) {
  EXPECT_TRUE(hasImageSuffix("a.image"));
  EXPECT_TRUE(hasImageSuffix("KERNEL.IMAGE"));
  EXPECT_FALSE(hasImageSuffix(".image"));
  EXPECT_FALSE(hasImageSuffix("a.images"));
  EXPECT_FALSE(hasImageSuffix("a.imag"));
}

// The steps build on each other in one directory: no match, one match, then two, which is
// ambiguous and answers nothing. The files are empty, so the name alone decides.
TEST(ImageDiscovery, ExactlyOneImageInTheDirectory) {
  TempDirectory dir;
  EXPECT_EQ(discoverImage(dir.path.c_str()), "");
  writeBytes(dir.file("notes.imagefile"), {});
  writeBytes(dir.file(".image"), {});
  EXPECT_EQ(discoverImage(dir.path.c_str()), "");
  writeBytes(dir.file("one.image"), {});
  EXPECT_EQ(discoverImage(dir.path.c_str()), dir.file("one.image"));
  writeBytes(dir.file("two.image"), {});
  EXPECT_EQ(discoverImage(dir.path.c_str()), "");
  EXPECT_EQ(discoverImage(dir.file("missing").c_str()), "");
}

}  // namespace
