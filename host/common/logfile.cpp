// hostLog and the log file, shared by the hosts.
#include "host/common/logfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "host/hostinterface.h"

namespace {

std::string logFilePath;

}  // namespace

void hostSetLogFile(const std::string &path) { logFilePath = path; }

void appendToLogFile(const char *text, size_t length) {
  if (logFilePath.empty()) return;
  FILE *file = std::fopen(logFilePath.c_str(), "a");
  if (!file) return;
  std::fwrite(text, 1, length, file);
  std::fflush(file);
  std::fclose(file);
}

int32_t hostLog(const char *format, ...) {
  char buffer[LogMessageMax + 1];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf answers the length the whole text would have had: a 3000-character message gives
  // 3000 while the buffer holds 1024 and the terminator, so the smaller count keeps the sinks
  // inside the buffer. Empty text or a formatting error (negative) reaches no sink.
  if (written > 0) hostWriteLogText(buffer, std::min(static_cast<size_t>(written), LogMessageMax));
  return 1;
}

void hostLogChar(int32_t character) { hostLog("%c", character); }
