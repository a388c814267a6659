// Reading the command line's words, the same on every host.
#include "host/common/commandline.h"

#include <cstring>
#include <string>

#include "host/common/hosttext.h"
#include "host/hostfiles.h"
#include "interpreter/vm.h"

const char *const HostUsageText =
    "Usage: plovex [vmOptions] imageFile [imageOptions]\n\nvmOptions:\n"
    "\t-service: ServiceName \t(install Plovex as NT service)\n"
    "\t-headless \t\t(force Plovex to run headless)\n"
    "\t-log: LogFile \t\t(use LogFile for VM messages)\n"
    "\t-memory: megaByte \t(set memory to megaByte MB)";

namespace {

enum OptionKind { FlagOption, TextOption, UnsignedOption, SignedOption };

struct Option {
  const char *name;
  OptionKind kind;
  bool CommandLine::*flag;
  std::string CommandLine::*text;
};

// Matched in this order: the first name that prefixes the word wins.
const Option Options[] = {
    {"-service:", TextOption, nullptr, &CommandLine::installServiceName},
    {"-headless", FlagOption, &CommandLine::headless, nullptr},
    {"-log:", TextOption, nullptr, &CommandLine::logFilePath},
    {"-memory:", UnsignedOption, nullptr, nullptr},
    {"-browserWindow:", SignedOption, nullptr, nullptr},
    {"-service95", FlagOption, &CommandLine::runningAsService, nullptr},
    {"-broadcast95", FlagOption, &CommandLine::broadcastRequest, nullptr},
};

const Option *optionFor(const char *word) {
  for (const Option &option : Options)
    if (std::strncmp(word, option.name, std::strlen(option.name)) == 0) return &option;
  return nullptr;
}

// The words still to be read.
struct Words {
  int count;
  const char *const *argv;
  int next;

  bool atEnd() const { return next >= count; }
  const char *take() { return argv[next++]; }
};

// The list is checked for room before every append: an option value read
// when the list is full still takes effect, it is only not listed.
void recordVmArgument(CommandLine &line, const char *word) {
  if (line.vmArguments.size() < MaxArguments) line.vmArguments.push_back(word);
}

// Consumes the option's value: what follows the name in the same word, or
// else the next word (recorded among the VM arguments).
const char *takeValue(const char *attached, Words &words, CommandLine &line) {
  if (*attached) return attached;
  if (words.atEnd()) return nullptr;
  const char *value = words.take();
  recordVmArgument(line, value);
  return value;
}

// One or more decimal digits and nothing else, within the limit.
bool parseDigits(const char *text, uint64_t limit, uint64_t *value) {
  if (!text || !*text) return false;
  uint64_t result = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(*c - '0');
    if (result > limit) return false;
  }
  *value = result;
  return true;
}

bool parseUnsigned(const char *text, uint32_t *value) {
  uint64_t digits;
  if (!parseDigits(text, UINT32_MAX, &digits)) return false;
  *value = static_cast<uint32_t>(digits);
  return true;
}

// An optional minus sign, alone or in front of the digits.
bool parseSigned(const char *text, Words &words, CommandLine &line, int32_t *value) {
  if (!text) return false;
  bool negative = *text == '-';
  if (negative) {
    text++;
    if (!*text) text = takeValue(text, words, line);
  }
  uint64_t digits;
  if (!parseDigits(text, negative ? 0x80000000u : 0x7FFFFFFFu, &digits)) return false;
  *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits));
  return true;
}

// Answers false when the value is malformed.
bool applyOption(const Option &option, const char *attached, Words &words, CommandLine &line) {
  switch (option.kind) {
    case FlagOption:
      line.*option.flag = true;
      return true;
    case TextOption: {
      const char *value = takeValue(attached, words, line);
      line.*option.text = value ? value : "";
      return true;
    }
    case UnsignedOption:
      return parseUnsigned(takeValue(attached, words, line), &line.memoryMegabytes);
    case SignedOption:
      return parseSigned(takeValue(attached, words, line), words, line, &line.browserWindow);
  }
  return false;
}

// Reads the VM options; answers the image word when an unknown option ended
// them, else nullptr.
const char *parseOptions(Words &words, CommandLine &line) {
  while (line.vmArguments.size() < MaxArguments && !words.atEnd() && words.argv[words.next][0] == '-') {
    const char *word = words.take();
    recordVmArgument(line, word);
    const Option *option = optionFor(word);
    if (!option) return word;
    if (!applyOption(*option, word + std::strlen(option->name), words, line)) {
      line.rejected = true;
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char *const argv[]) {
  CommandLine line{};
  Words words{argc, argv, 0};
  line.vmArguments.push_back(words.atEnd() ? "" : words.take());
  const char *imageWord = parseOptions(words, line);
  if (line.rejected) return line;
  if (!imageWord && !words.atEnd()) imageWord = words.take();
  // A word named like an image is the image even when it cannot be opened:
  // start-up then says so, rather than running another image.
  if (imageWord && *imageWord && (hasImageSuffix(imageWord) || isImageFile(imageWord))) line.imageName = imageWord;
  // Entry 0 of the image's list is the image name itself.
  while (!words.atEnd() && line.imageOptions.size() + 1 < MaxArguments) line.imageOptions.push_back(words.take());
  return line;
}

// ---- Image files ---------------------------------------------------------

bool isImageFile(const char *path) {
  HostImageFile file = hostImageFileOpen(path, "rb");
  if (!file) return false;
  bool found = vmIsImageFile(file);
  hostImageFileClose(file);
  return found;
}

std::string discoverImage(const char *directory) {
  HostDirectorySearch search;
  if (hostDirectoryOpen(directory, &search) != HostSearchOpened) return "";
  std::string found;
  int matches = 0;
  HostDirectoryEntry entry;
  while (hostDirectoryNext(search, &entry)) {
    if (entry.isDirectory || !hasImageSuffix(entry.name)) continue;
    matches++;
    found = entry.name;
  }
  hostDirectoryClose(search);
  if (matches != 1) return "";
  return std::strcmp(directory, ".") == 0 ? found : std::string(directory) + hostPathSeparator() + found;
}
