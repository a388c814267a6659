// The program's entry: reads the command line, finds the image, prepares
// the host (window, timer resolution, crash handler) and hands over to the
// shared start-up (host/common/startup.h).
#include <windows.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/common/startup.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"
#include "host/win32/pvWin32Window.h"
#include "host/win32/pvWin32Words.h"
#include "interpreter/vm.h"

// The host assumes these sizes; a build where they differ is not made.
static_assert(sizeof(int) == 4 && sizeof(double) == 8, "32-bit integers and 64-bit floats");

void hostExitHandler() {
  hostStopClocks();
  hostDeletePalette();
}

// ---- Finding the image ---------------------------------------------------

// Answers "" when cancelled.
static std::string askForImage() {
  char path[Win32PathCapacity] = "";
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.lpstrFilter = "Image Files (*.image)\0*.image\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = sizeof path;
  dialog.lpstrTitle = "PLOVEX: Please select an image file...";
  dialog.lpstrDefExt = "image";
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  MessageBeep(MB_ICONHAND);
  return GetOpenFileNameA(&dialog) ? path : "";
}

// Someone at the screen is asked; a headless run or a service cannot be,
// and is shown the usage text instead.
static std::string findImage(const CommandLine &line) {
  if (!line.imageName.empty()) return line.imageName;
  std::string found = discoverImage(".");
  if (!found.empty()) return found;
  if (!hostCanShowBoxes()) hostFatalBoxWithStatus(1, "%s", HostUsageText);
  std::string chosen = askForImage();
  if (chosen.empty()) std::exit(0);
  return chosen;
}

// ---- Start-up ------------------------------------------------------------

static void setUpProcess() {
  hostDropInvalidStandardHandles();
  hostIsWin9x = (GetVersion() & 0x80000000u) != 0;
  // Failures are reported by the program, never by a system dialog.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  char path[Win32PathCapacity];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string programPath = length > 0 && length < sizeof path ? std::string(path, length) : "";
  if (programPath.empty() || !hostSetProgramPath(programPath))
    hostFatalBox("The program's path is not available or longer than %u characters",
                 static_cast<unsigned>(Win32PathCapacity - 1));
}

static CommandLine readCommandLine() {
  std::vector<std::string> words = splitCommandWords(GetCommandLineA());
  std::vector<const char *> argv;
  for (const std::string &word : words) argv.push_back(word.c_str());
  CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (line.rejected) {
    hostSetLogFile(line.logFilePath);
    hostHeadless = line.headless;
    hostFatalBoxWithStatus(1, "%s", HostUsageText);
  }
  return line;
}

// A service manager starts the program with nothing after its name.
static bool onlyTheProgramWord() { return splitCommandWords(GetCommandLineA()).size() <= 1; }

// The service's start, for its log: each piece its own append.
static void logServiceStart(const CommandLine &line) {
  if (!line.runningAsService || line.logFilePath.empty()) return;
  std::string commandLine = GetCommandLineA();
  const std::string pieces[] = {"\n\n", hostTimestampLine(), "The service",
                                " started with the following command line\n", commandLine, "\n"};
  for (const std::string &piece : pieces) {
    FILE *file = std::fopen(line.logFilePath.c_str(), "a");
    if (!file) return;
    std::fputs(piece.c_str(), file);
    std::fclose(file);
  }
}

// The same words as on other hosts, in a box when someone is there to see it.
[[noreturn]] static void exitCannotOpen(const std::string &shownName) {
  hostFatalBoxWithStatus(1, "%s", cannotOpenImageText(shownName).c_str());
}

static int startupShowCommand;

// Ctrl-C and Ctrl-Break at a console become the image's user interrupt, as
// the interrupt key does in the window. The console calls from a thread of
// its own: the request only raises the flags the interpreter polls.
static BOOL WINAPI requestInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  vmRequestInterrupt();
  return TRUE;
}

// The window takes the size the image saved; the security settings are read
// before the image runs, and the console's interrupt keys are caught.
static void prepareToRun() {
  SetConsoleCtrlHandler(requestInterrupt, TRUE);
  hostSizeWindowForImage();
  hostShowMainWindow(startupShowCommand);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  vmLoadSecuritySettings();
}

static HINSTANCE programInstance;

void hostRunCommandLine(const CommandLine &line) {
  hostSetLogFile(line.logFilePath);
  hostHeadless = line.headless;
  hostRunningAsService = line.runningAsService;
  std::string image = findImage(line);
  logServiceStart(line);
  std::string fullPath = hostFullLongPath(image);
  if (fullPath.empty() || !hostSetImageName(fullPath)) exitCannotOpen(image);
  hostSetArguments(line.vmArguments, line.imageOptions);
  if (!line.installServiceName.empty()) hostInstallService(line);
  std::atexit(hostExitHandler);
  if (!hostRunningAsService || hostIsWin9x) hostCreateMainWindow(programInstance);
  if (line.browserWindow != 0) hostStartBrowserLink(static_cast<uint32_t>(line.browserWindow));
  hostBuildPalette();
  hostFetchDefaultPrinter();
  hostStartClocks();
  hostInstallCrashHandler();
  runImageFile(hostImageName(), image, line.memoryMegabytes, StartupSteps{exitCannotOpen, prepareToRun});
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandText, int showCommand) {
  setUpProcess();
  programInstance = instance;
  startupShowCommand = showCommand;
  if (!hostIsWin9x && onlyTheProgramWord() && hostStartServiceDispatcher()) return 0;
  hostRunCommandLine(readCommandLine());
}
