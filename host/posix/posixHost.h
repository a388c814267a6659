// State and helpers shared by the POSIX host's files and its main program:
// the log path, the image name, the argument lists, the command-line parser,
// and the pure pieces of the memory and clock code that tests drive.
#ifndef PLOVEX_POSIXHOST_H
#define PLOVEX_POSIXHOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/hostinterface.h"

// ---- Logging -------------------------------------------------------------

// Every hostLog message is also appended to this file; "" or nullptr: none.
void hostSetLogFile(const char *path);

// ---- Names and arguments -------------------------------------------------

constexpr int32_t HostNameMax = 260;  // longest image name a rename may set

void hostSetImageName(const std::string &path);
// vmArguments: the program word as typed, then the option words and values.
// imageOptions: the words after the image word (the image name itself is
// always attribute 1 and is not part of this list).
void hostSetArguments(const std::vector<std::string> &vmArguments,
                      const std::vector<std::string> &imageOptions);
extern bool hostHeadless;

// ---- Command line --------------------------------------------------------

extern const char *const HostUsageText;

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

// ---- Heap memory ---------------------------------------------------------

extern bool hostShowAllocationActivity;  // grow/shrink log lines

constexpr uint32_t LargestReservation = 0x78000000;  // 1920 MB
constexpr uint32_t ReservationStep = 0x8000000;      // 128 MB

struct HeapReservation {
  uint32_t pageSize;
  uint32_t initialCommit;
  uint32_t reservedBytes;
  uintptr_t heapBase;  // 0 before reservation or after failure
  uintptr_t committedEnd;
  uint32_t committedTotal;
};
HeapReservation hostHeapReservation();

// Whole pages for a commit: one page is added before rounding down, so an
// exact multiple still gains a page. 0 when the sum does not fit 32 bits.
uint32_t commitSizeFor(uint32_t bytes, uint32_t pageSize);
// Whole pages for a decommit: rounded down.
uint32_t decommitSizeFor(uint32_t bytes, uint32_t pageSize);

// Tries sizes from 1920 MB down in 128 MB steps, then the initial commit
// itself; answers the first size the attempt accepts, or 0.
typedef bool (*ReserveAttempt)(uint32_t bytes, void *context);
uint32_t reserveLargestFitting(uint32_t initialCommit, ReserveAttempt attempt, void *context);

// ---- Clocks --------------------------------------------------------------

// A local date and time (month 1-12) as seconds since 1 Jan 1901, counting
// every fourth year as a leap year; wraps as an unsigned 32-bit value.
uint32_t secondsSince1901(int year, int month, int day, int hour, int minute, int second);

#endif
