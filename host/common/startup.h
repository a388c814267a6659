// The start-up both hosts share, once the command line is read and the
// image named: the heap's size from the image file and -memory:, loading
// and checking the image, the end when it holds no process, and the
// modules' shutdown at every exit. Each host's main keeps only its own
// steps (its window, its dialogs) and hands over here.
#ifndef PLOVEX_HOST_STARTUP_H
#define PLOVEX_HOST_STARTUP_H

#include <cstdint>
#include <string>

constexpr uint32_t HeapHeadroom = 0x400000;  // room to grow before the first collection
constexpr uint64_t Megabyte = 1024 * 1024;

// "cannot open image file NAME: reason", the same on every host: why the
// file cannot be read, or that it is no image when it can. The name is the
// image word as typed.
std::string cannotOpenImageText(const std::string &shownName);

struct StartupSteps {
  // Tells the user that the file is no image this host can open; the
  // program ends with status 1 if it does not end there.
  void (*cannotOpen)(const std::string &shownName);
  // Runs between loading and running: showing the window, for one. May be
  // null.
  void (*beforeRun)();
};

// The heap to start with: the file plus the headroom, at most the limit.
// 0 when the file does not fit 32 bits or the limit (0: none).
uint32_t initialHeapBytes(uint64_t fileBytes, uint64_t limitBytes);

// Loads the image at path with the heap bounded by memoryMegabytes (0: no
// bound) and runs it; never returns. Messages name the image shownName.
[[noreturn]] void runImageFile(const std::string &path, const std::string &shownName, uint32_t memoryMegabytes,
                               const StartupSteps &steps);

#endif
