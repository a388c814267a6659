// The plovex program: reads the command line, finds and loads the image, and
// verifies the loaded heap, then hands over to the interpreter.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "host/posix/posixHost.h"
#include "interpreter/engine.h"
#include "interpreter/interpreter.h"
#include "objectmemory/objectmemory.h"

constexpr uint32_t HeapHeadroom = 0x400000;  // room to grow before the first collection

[[noreturn]] static void exitWithUsage() {
  hostLog("%s\n", HostUsageText);
  hostExitWithStatus(1);
}

[[noreturn]] static void exitCannotOpen(const std::string &path) {
  hostLog("Could not open the Plovex image file '%s'\n", path.c_str());
  hostExitWithStatus(1);
}

static std::string absolutePath(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "";
}

// Answers false when the file cannot be asked or the heap would not fit 32 bits.
static bool heapSizeFor(const std::string &path, uint32_t *heapSize) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  uint64_t size = static_cast<uint64_t>(status.st_size) + HeapHeadroom;
  if (size > UINT32_MAX) return false;
  *heapSize = static_cast<uint32_t>(size);
  return true;
}

static void verifyLoadedHeap() {
  oop bad = 0;
  if (const char *message = checkHeap(&bad)) fatalError(message);
}

int main(int argc, char **argv) {
  CommandLine line = parseCommandLine(argc, argv);
  if (line.rejected) exitWithUsage();
  hostSetLogFile(line.logFilePath.c_str());
  hostHeadless = line.headless;

  std::string image = line.imageName.empty() ? discoverImage(".") : line.imageName;
  if (image.empty()) exitWithUsage();
  std::string path = absolutePath(image);
  uint32_t heapSize = 0;
  if (path.empty() || !isImageFile(path.c_str()) || !heapSizeFor(path, &heapSize)) exitCannotOpen(image);
  hostSetImageName(path);
  hostSetArguments(line.vmArguments, line.imageOptions);

  HostImageFile file = hostImageFileOpen(path.c_str(), "rb");
  if (!file) exitCannotOpen(path);
  readImage(file, heapSize, 0);
  hostImageFileClose(file);

  verifyLoadedHeap();
  if (vmStack == nilOop) {
    hostLog("%s: the image holds no process to run\n", path.c_str());
    hostExitWithStatus(1);
  }
  runInterpreter();
}
