// State and helpers shared by the POSIX host's files and its main program:
// the log path, the image name, the argument lists, and the portable pieces
// (command line, reservation steps, calendar) that tests drive.
#ifndef PLOVEX_POSIXHOST_H
#define PLOVEX_POSIXHOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/calendar.h"
#include "host/commandline.h"
#include "host/heapreservation.h"
#include "host/hostinterface.h"
#include "host/logfile.h"

// ---- Logging -------------------------------------------------------------


// ---- Names and arguments -------------------------------------------------

constexpr int32_t HostNameMax = 260;  // longest image name a rename may set

void hostSetImageName(const std::string &path);
// vmArguments: the program word as typed, then the option words and values.
// imageOptions: the words after the image word (the image name itself is
// always attribute 1 and is not part of this list).
void hostSetArguments(const std::vector<std::string> &vmArguments,
                      const std::vector<std::string> &imageOptions);
extern bool hostHeadless;

// ---- Heap memory ---------------------------------------------------------

extern bool hostShowAllocationActivity;  // grow/shrink log lines

#endif
