// The plovex program: reads the command line, finds the image and hands
// over to the shared start-up (host/common/startup.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host/common/startup.h"
#include "host/posix/posixHost.h"
#include "interpreter/vm.h"

[[noreturn]] static void exitWithUsage() {
  hostLog("%s\n", HostUsageText);
  hostExitWithStatus(1);
}

[[noreturn]] static void exitCannotOpen(const std::string &shownName) {
  hostLog("%s\n", cannotOpenImageText(shownName).c_str());
  hostExitWithStatus(1);
}

// Ctrl-C becomes the image's user interrupt: the handler only sets the flags
// the interpreter polls. A call that waits is interrupted rather than
// restarted, so that a program waiting for input hears of it too.
static void requestInterrupt(int) { vmRequestInterrupt(); }

static void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = requestInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

// A standard descriptor the process was started without would be taken by
// the next file the image opens, and the standard streams would write into
// it: each closed one is held by /dev/null instead, before anything opens.
static void holdClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; descriptor++) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != descriptor) {
      dup2(opened, descriptor);
      close(opened);
    }
  }
}

// A reader that goes away fails the write that meets it, not the process.
static void ignoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

// The window is sized from the image, so it opens once the image is loaded.
static void beforeRun() {
  if (!hostHeadless) hostOpenWindow();
  catchInterrupts();
}

static std::string absolutePath(const std::string &path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : "";
}

int main(int argc, char **argv) {
  holdClosedStandardDescriptors();
  ignoreBrokenPipes();
  CommandLine line = parseCommandLine(argc, argv);
  if (line.rejected) exitWithUsage();
  hostSetLogFile(line.logFilePath.c_str());
  hostHeadless = line.headless;

  std::string image = line.imageName.empty() ? discoverImage(".") : line.imageName;
  if (image.empty()) exitWithUsage();
  std::string path = absolutePath(image);
  if (path.empty()) exitCannotOpen(image);
  hostSetImageName(path);
  hostSetArguments(line.vmArguments, line.imageOptions);
  runImageFile(path, image, line.memoryMegabytes, StartupSteps{exitCannotOpen, beforeRun});
}
