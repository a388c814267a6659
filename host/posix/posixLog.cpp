// Diagnostics: every message goes to the log file (when one is set) and to
// standard output. There is no window, so message boxes are logged too.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/posix/posixHost.h"

static std::string logFilePath;

void hostSetLogFile(const char *path) { logFilePath = path ? path : ""; }

// Opened and closed per message so that the log survives a crash; a log
// file that cannot be opened is skipped.
static void appendToLogFile(const char *text, size_t length) {
  if (logFilePath.empty()) return;
  FILE *file = std::fopen(logFilePath.c_str(), "a");
  if (!file) return;
  std::fwrite(text, 1, length, file);
  std::fflush(file);
  std::fclose(file);
}

static void logText(const char *text, size_t length) {
  appendToLogFile(text, length);
  std::fwrite(text, 1, length, stdout);
  std::fflush(stdout);
}

constexpr size_t LogMessageMax = 1024;

static int32_t logFormatted(const char *format, va_list args) {
  char buffer[LogMessageMax + 1];
  int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (written > 0) logText(buffer, std::min(static_cast<size_t>(written), LogMessageMax));
  return 1;
}

int32_t hostLog(const char *format, ...) {
  va_list args;
  va_start(args, format);
  logFormatted(format, args);
  va_end(args);
  return 1;
}

void hostLogChar(int32_t character) { hostLog("%c", character); }

void hostLogError(const char *message) {
  int code = errno;
  hostLog("%s (%d) -- %s\n", message, code, std::strerror(code));
}

constexpr size_t MessageBoxTextMax = 4096;

// Nobody can press a button: the answer is the first one, "OK".
int32_t hostMessageBox(int32_t style, const char *title, const char *format, ...) {
  char text[MessageBoxTextMax + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  hostLog("%s: %s\n", title ? title : "", text);
  return 1;
}

void hostExit(void) { std::exit(0); }

void hostExitWithStatus(int32_t status) { std::exit(status); }
