// Diagnostics: every message goes to the log file (when one is set) and to
// standard output. There is no window, so message boxes are logged too.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/common/hosttext.h"
#include "host/common/logfile.h"
#include "host/posix/posixHost.h"

// The log file and standard output.
void hostWriteLogText(const char *text, size_t length) {
  appendToLogFile(text, length);
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

void hostLogError(const char *message) {
  int code = errno;
  hostLog("%s (%d) -- %s\n", message, code, std::strerror(code));
}

// Nobody can press a button: the answer is the first one, "OK".
int32_t hostMessageBox(int32_t style, const char *title, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageBoxText(format, args);
  va_end(args);
  hostLog("%s: %s\n", title ? title : "", text.c_str());
  return 1;
}

void hostExit(void) { std::exit(0); }

void hostExitWithStatus(int32_t status) { std::exit(status); }
