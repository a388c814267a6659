// The command line every host reads: VM options, then the image word, then
// the words passed on to the image. Each element of the word list is one
// word, so a value may follow its option in the same word ("-log:file") or
// as the next word ("-log: file").
#ifndef PLOVEX_COMMANDLINE_H
#define PLOVEX_COMMANDLINE_H

#include <cstdint>
#include <string>
#include <vector>

extern const char *const HostUsageText;

// Longest list of VM arguments and of image arguments (the image's own list
// counts the image name as its entry 0).
constexpr size_t MaxArguments = 1024;

struct CommandLine {
  bool rejected;  // a malformed number: the usage text is due
  bool headless;
  bool runningAsService;
  bool broadcastRequest;
  std::string installServiceName;
  std::string logFilePath;
  uint32_t memoryMegabytes;
  int32_t browserWindow;
  std::string imageName;  // "" when no word named an image file
  std::vector<std::string> vmArguments;
  std::vector<std::string> imageOptions;
};

CommandLine parseCommandLine(int argc, const char *const argv[]);
// Whether the file opens and holds the image format number in either byte
// order, at its start or behind a 512-byte prefix.
bool isImageFile(const char *path);
// The one "*.image" file in that directory, else "".
std::string discoverImage(const char *directory);

#endif
