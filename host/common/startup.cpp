/*
 * Takes an image from its path to a running interpreter. The file's size and the memory limit
 * decide the first heap size, the limit is set before the image is loaded, and control then passes
 * to vmRun. A refused file, too large a heap or an image without a process ends the program before
 * that.
 */
#include "host/common/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/common/heapreservation.h"
#include "host/hostinterface.h"
#include "interpreter/vm.h"

namespace {

// -1 when the file cannot be asked.
int64_t fileSize(const std::string &path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<int64_t>(file.tellg()) : -1;
}

void shutDownAtExit() { vmShutdownModules(); }

[[noreturn]] void refuse(const StartupSteps &steps, const std::string &shownName) {
  steps.cannotOpen(shownName);
  hostExitWithStatus(1);
}

[[noreturn]] void exitBeyondLimit(const std::string &path, uint32_t memoryMegabytes) {
  hostLog("The image file '%s' needs more memory than -memory: %u allows\n", path.c_str(), memoryMegabytes);
  hostExitWithStatus(1);
}

}  // namespace

std::string cannotOpenImageText(const std::string &shownName) {
  // Cleared because standard C does not oblige fopen to set errno; a stale value would otherwise
  // give a false reason.
  errno = 0;
  std::FILE *file = std::fopen(shownName.c_str(), "rb");
  const char *reason = file || errno == 0 ? "not a Plovex image file" : std::strerror(errno);
  if (file) std::fclose(file);
  return "cannot open image file " + shownName + ": " + reason;
}

uint32_t initialHeapBytes(uint64_t fileBytes, uint64_t limitBytes) {
  uint64_t bytes = fileBytes + HeapHeadroom;
  if (limitBytes != 0 && bytes > limitBytes) bytes = limitBytes;
  // With a 12 MB limit, a 10 MB file wants 14 MB and gets 12; a 12 MB file gets 0, as nothing
  // would be left to grow into.
  if (bytes > UINT32_MAX || (limitBytes != 0 && fileBytes >= limitBytes)) return 0;
  return static_cast<uint32_t>(bytes);
}

void runImageFile(const std::string &path, const std::string &shownName, uint32_t memoryMegabytes,
                  const StartupSteps &steps) {
  int64_t size = fileSize(path);
  HostImageFile file = size < 0 ? 0 : hostImageFileOpen(path.c_str(), "rb");
  if (!file || !vmIsImageFile(file)) refuse(steps, shownName);
  uint64_t limit = memoryMegabytes * Megabyte;
  uint32_t heapBytes = initialHeapBytes(static_cast<uint64_t>(size), limit);
  if (heapBytes == 0) {
    if (limit == 0) refuse(steps, shownName);
    exitBeyondLimit(shownName, memoryMegabytes);
  }
  // A limit of 4097 MB cast to 32 bits would shrink to 1 MB, so one that does not fit is passed as
  // 0.
  setHeapReservationLimit(limit > UINT32_MAX ? 0 : static_cast<uint32_t>(limit));
  // Every later end, normal or not, gives the modules their shutdown.
  std::atexit(shutDownAtExit);
  bool runnable = vmLoadImage(file, heapBytes);
  hostImageFileClose(file);
  vmVerifyLoadedHeap();
  if (!runnable) {
    hostLog("%s: the image holds no process to run\n", path.c_str());
    hostExitWithStatus(1);
  }
  if (steps.beforeRun) steps.beforeRun();
  vmRun();
}
