// The command-line text as the Win32 entry receives it: split into words,
// then read by the shared option parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/commandline.h"
#include "host/win32/pvWin32Words.h"

namespace {

typedef std::vector<std::string> Words;

TEST(CommandWords, BlanksAndQuotes) {
  struct Case {
    const char *text;
    Words words;
  } cases[] = {
      {"", {}},
      {"  \t ", {}},
      {"Plovex.exe", {"Plovex.exe"}},
      {"  a\tb   c  ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\Plovex.exe\" -headless x.image", {"C:\\Program Files\\Plovex.exe", "-headless", "x.image"}},
      {"-log: \"my log.txt\" img", {"-log:", "my log.txt", "img"}},
      {"\"\" next", {"", "next"}},
      // A quote after a backslash does not close the word, and stays in it.
      {"\"say \\\"hi\\\"\" after", {"say \\\"hi\\\"", "after"}},
      // Without its closing quote the word ends with the text.
      {"a \"unterminated word", {"a", "unterminated word"}},
      {"\"x\"y", {"x", "y"}},
  };
  for (const Case &c : cases) EXPECT_EQ(splitCommandWords(c.text), c.words) << c.text;
}

CommandLine parseText(const std::string &text) {
  Words words = splitCommandWords(text);
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandWords, OptionsFromTheText) {
  struct Case {
    const char *text;
    bool rejected, headless, service;
    std::string log;
    uint32_t memory;
    int32_t browser;
    Words vmArguments, imageOptions;
    std::string image = "";  // a missing file named like an image is still the image
  } cases[] = {
      {"P.exe -headless -log: \"C:\\a b\\vm.log\" none.image x y", false, true, false, "C:\\a b\\vm.log", 0, 0,
       {"P.exe", "-headless", "-log:", "C:\\a b\\vm.log"}, {"x", "y"}, "none.image"},
      {"P.exe -browserWindow: - 1234", false, false, false, "", 0, -1234, {"P.exe", "-browserWindow:", "-", "1234"}, {}},
      {"P.exe -service95 -memory:64", false, false, true, "", 64, 0, {"P.exe", "-service95", "-memory:64"}, {}},
      // Malformed or out-of-range decimal values reject the whole line.
      {"P.exe -memory: 12x", true, false, false, "", 0, 0, {"P.exe", "-memory:", "12x"}, {}},
      {"P.exe -memory:", true, false, false, "", 0, 0, {"P.exe", "-memory:"}, {}},
      {"P.exe -memory: 4294967296", true, false, false, "", 0, 0, {"P.exe", "-memory:", "4294967296"}, {}},
      {"P.exe -browserWindow: 2147483648", true, false, false, "", 0, 0, {"P.exe", "-browserWindow:", "2147483648"}, {}},
      {"P.exe -browserWindow: -2147483649", true, false, false, "", 0, 0, {"P.exe", "-browserWindow:", "-2147483649"}, {}},
      // An unknown option ends the options and is the image word.
      {"P.exe -foo bar", false, false, false, "", 0, 0, {"P.exe", "-foo"}, {"bar"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine line = parseText(c.text);
    EXPECT_EQ(line.rejected, c.rejected);
    if (c.rejected) continue;
    EXPECT_EQ(line.headless, c.headless);
    EXPECT_EQ(line.runningAsService, c.service);
    EXPECT_EQ(line.logFilePath, c.log);
    EXPECT_EQ(line.memoryMegabytes, c.memory);
    EXPECT_EQ(line.browserWindow, c.browser);
    EXPECT_EQ(line.vmArguments, c.vmArguments);
    EXPECT_EQ(line.imageOptions, c.imageOptions);
    EXPECT_EQ(line.imageName, c.image);
  }
}

// Option values read when the list is full still take effect but are not
// listed beyond its room.
TEST(CommandWords, TheArgumentListKeepsItsBound) {
  std::string text = "P.exe";
  for (size_t i = 0; i < MaxArguments - 2; i++) text += " -headless";
  text += " -log: last.log -browserWindow: - 7";
  CommandLine line = parseText(text);
  EXPECT_FALSE(line.rejected);
  EXPECT_LE(line.vmArguments.size(), MaxArguments);
  EXPECT_EQ(line.logFilePath, "last.log");

  std::string images = "P.exe none.image";
  for (size_t i = 0; i < 2 * MaxArguments; i++) images += " w";
  EXPECT_EQ(parseText(images).imageOptions.size(), MaxArguments - 1);
}

}  // namespace

namespace {

// The line a Windows 9x service starts with reads back, through the same
// splitting and parsing, as the service's own settings, blanks and all.
TEST(CommandWords, TheWindows9xServiceLineReadsBackAsItsSettings) {
  struct Case {
    uint32_t memory;
    const char *log;
    const char *expected;
  } cases[] = {
      {0, "", "\"C:\\Program Files\\Plovex.exe\" -service95 -headless \"C:\\My Images\\a.image\""},
      {64, "C:\\logs\\svc log.txt",
       "\"C:\\Program Files\\Plovex.exe\" -service95 -headless -memory: 64 -log: \"C:\\logs\\svc log.txt\" "
       "\"C:\\My Images\\a.image\""},
  };
  for (const Case &c : cases) {
    std::string line = service95CommandLine("C:\\Program Files\\Plovex.exe", c.memory, c.log, "C:\\My Images\\a.image");
    EXPECT_EQ(line, c.expected);
    Words words = splitCommandWords(line);
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    CommandLine parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_FALSE(parsed.rejected);
    EXPECT_TRUE(parsed.runningAsService);
    EXPECT_TRUE(parsed.headless);
    EXPECT_EQ(parsed.memoryMegabytes, c.memory);
    EXPECT_EQ(parsed.logFilePath, c.log);
    EXPECT_EQ(parsed.imageName, "C:\\My Images\\a.image");
    EXPECT_EQ(words.at(0), "C:\\Program Files\\Plovex.exe") << "the program is one word";
  }
}

}  // namespace
