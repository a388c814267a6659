// State and helpers shared by the POSIX host's files and its main program:
// the image name, the argument lists, and the shared pieces (command line,
// reservation, calendar, log) that tests drive.
#ifndef PLOVEX_POSIXHOST_H
#define PLOVEX_POSIXHOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/calendar.h"
#include "host/common/commandline.h"
#include "host/common/heapreservation.h"
#include "host/hostinterface.h"
#include "host/common/logfile.h"

// ---- Names and arguments -------------------------------------------------

constexpr int32_t HostNameMax = 260;  // longest image name a rename may set

void hostSetImageName(const std::string &path);
// vmArguments: the program word as typed, then the option words and values.
// imageOptions: the words after the image word (the image name itself is
// always attribute 1 and is not part of this list).
void hostSetArguments(const std::vector<std::string> &vmArguments,
                      const std::vector<std::string> &imageOptions);
extern bool hostHeadless;

// ---- Window ----------------------------------------------------------------

// Opens the window unless it cannot be had (no SDL2, no display): then says
// why on standard error and the host runs headless.
void hostOpenWindow();
// The window system's clipboard in the image's form; false without a window.
bool windowClipboardRead(std::string *text);
bool windowClipboardWrite(const std::string &text);

#endif
