// State and helpers shared by the Win32 host's files and its start-up: the
// process-wide paths and flags, the log sinks, the clocks' set-up and the
// crash handler.
#ifndef PLOVEX_PVWIN32HOST_H
#define PLOVEX_PVWIN32HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/common/calendar.h"
#include "host/common/commandline.h"
#include "host/common/heapreservation.h"
#include "host/hostinterface.h"
#include "host/common/logfile.h"

// ---- Start-up state ------------------------------------------------------

extern bool hostIsWin9x;
extern bool hostHeadless;
extern bool hostRunningAsService;

// Each answers false, after logging why, when the path does not fit a
// system path buffer.
bool hostSetProgramPath(const std::string &path);
bool hostSetImageName(const std::string &path);
const std::string &hostVmDirectory();  // with its trailing '\'
const std::string &hostProgramPath();
const std::string &hostImageName();
// vmArguments: the program word as typed, then the option words and values.
// imageOptions: the words after the image word.
void hostSetArguments(const std::vector<std::string> &vmArguments,
                      const std::vector<std::string> &imageOptions);

// A standard handle the parent closed or never had is a number that a file
// the image opens may take later, and standard-stream traffic would land in
// it: at start-up, before anything opens, such a handle is dropped and that
// stream is absent.
void hostDropInvalidStandardHandles();

std::string hostCurrentDirectory();
// The full, long-name form of a path; "" when the system cannot make it or
// it does not fit a path buffer.
std::string hostFullLongPath(const std::string &path);

// The start-up from a read command line on: the image found and named, the
// window (unless an NT service), the clocks, then the image runs. The
// service's machine thread enters here with the values it read.
[[noreturn]] void hostRunCommandLine(const CommandLine &line);

// ---- Service mode (pvWin32Service.cpp) -----------------------------------

// The program entry's first step on NT when the command line holds only
// the program: 1 when the process ran as a service (and it is over), 0
// when it was not started by the service manager.
int32_t hostStartServiceDispatcher();
// "-service:": installs, asks the questions and ends the process, status 0
// when installed, -1 otherwise.
[[noreturn]] void hostInstallService(const CommandLine &line);

// ---- Browser link (pvWin32Browser.cpp) -----------------------------------

// "-browserWindow:": the browser's window; its messages are taken from then on.
void hostStartBrowserLink(uintptr_t window);
// From the message pump: pairs answers read with those announced, and ends
// the process once the browser window has gone.
void hostPollBrowserLink();

// ---- Logging and messages ------------------------------------------------

// Message boxes are shown only when a person can answer them: not headless,
// not a service. Otherwise the text is logged and the box answers the
// choice that changes nothing (No, Cancel, Abort).
bool hostCanShowBoxes();
// Task-modal box titled "Plovex!", then exit with status -1 (or the one
// given).
[[noreturn]] void hostFatalBox(const char *format, ...) HOST_PRINTF(1, 2);
[[noreturn]] void hostFatalBoxWithStatus(int32_t status, const char *format, ...) HOST_PRINTF(2, 3);

// ---- Clocks and waiting --------------------------------------------------

// Creates the mutex and the wake-up event and raises the timer resolution.
void hostStartClocks();
void hostStopClocks();
// vmRequestSafePoint, with a machine waiting in hostRelinquish woken for it.
void hostRequestSafePoint(void (*action)());

// ---- Crash reports -------------------------------------------------------

void hostInstallCrashHandler();
// The local date and time in the fixed form "Mon Jan 21 14:03:05 2002\n".
std::string hostTimestampLine();

// ---- Exit ----------------------------------------------------------------

// Registered with the run-time library at start-up: gives back the timer
// resolution and the palette (the shared start-up shuts the modules down).
void hostExitHandler();

#endif
