// Diagnostics: every message goes to the log file (when one is set) and to
// standard output. Message boxes appear only where someone can answer them;
// a headless run or a service logs their text instead.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/hosttext.h"
#include "host/common/logfile.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32Window.h"

// Straight to the handle, as the file module writes it, so that both keep
// their order.
static void writeStandardOutput(const char *text, size_t length) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(output, text, static_cast<DWORD>(length), &written, nullptr);
}

// The log file, the console window and standard output.
void hostWriteLogText(const char *text, size_t length) {
  appendToLogFile(text, length);
  hostConsoleWrite(text, length);
  writeStandardOutput(text, length);
}

// The system's text without its line end.
static std::string systemErrorText(DWORD code) {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  std::string result(text, length);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) result.pop_back();
  return result;
}

void hostLogError(const char *message) {
  DWORD code = GetLastError();
  hostLog("%s (%lu) -- %s\n", message ? message : "", static_cast<unsigned long>(code), systemErrorText(code).c_str());
}

// ---- Message boxes -------------------------------------------------------

bool hostCanShowBoxes() { return !hostHeadless && !hostRunningAsService; }

// What a box answers when nobody is there: the choice that changes nothing.
static int32_t unattendedAnswer(int32_t style) {
  static const int32_t Answers[] = {
      IDOK,      // MB_OK
      IDCANCEL,  // MB_OKCANCEL
      IDABORT,   // MB_ABORTRETRYIGNORE
      IDCANCEL,  // MB_YESNOCANCEL
      IDNO,      // MB_YESNO
      IDCANCEL,  // MB_RETRYCANCEL
      IDCANCEL,  // MB_CANCELTRYCONTINUE
  };
  uint32_t type = static_cast<uint32_t>(style) & MB_TYPEMASK;
  return type < sizeof Answers / sizeof Answers[0] ? Answers[type] : IDCANCEL;
}

static int32_t showOrLog(int32_t style, const char *title, const char *text) {
  if (!hostCanShowBoxes()) {
    hostLog("%s %s\n", title ? title : "", text);
    return unattendedAnswer(style);
  }
  return MessageBoxA(nullptr, text, title ? title : "", static_cast<UINT>(style) | MB_SETFOREGROUND);
}

int32_t hostMessageBox(int32_t style, const char *title, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageBoxText(format, args);
  va_end(args);
  return showOrLog(style, title, text.c_str());
}

// The text is logged as it is; the box comes on top when someone can see it.
[[noreturn]] static void exitWithBox(int32_t status, const std::string &text) {
  hostLog("%s\n", text.c_str());
  if (hostCanShowBoxes()) showOrLog(MB_OK | MB_ICONERROR | MB_TASKMODAL, "Plovex!", text.c_str());
  hostExitWithStatus(status);
}

void hostFatalBox(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageBoxText(format, args);
  va_end(args);
  exitWithBox(-1, text);
}

void hostFatalBoxWithStatus(int32_t status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = messageBoxText(format, args);
  va_end(args);
  exitWithBox(status, text);
}

// ---- Exit ----------------------------------------------------------------

void hostExit(void) { std::exit(0); }

void hostExitWithStatus(int32_t status) { std::exit(status); }
