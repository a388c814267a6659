// The crash handler: floating-point faults are masked and resumed; any
// other fault nobody handles writes a report with the registers and the
// active process's call stack to "crash.dmp" in the program's directory,
// then ends the process.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/win32/pvWin32Host.h"
#include "interpreter/vm.h"

static LPTOP_LEVEL_EXCEPTION_FILTER previousCrashFilter;
static bool crashHandlerInstalled;

std::string hostTimestampLine() {
  static const char *const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[64];
  std::snprintf(line, sizeof line, "%s %s %2u %02u:%02u:%02u %u\n", Days[now.wDayOfWeek % 7],
                Months[(now.wMonth + 11) % 12], now.wDay, now.wHour, now.wMinute, now.wSecond, now.wYear);
  return line;
}

namespace {

bool isFloatingPointFault(DWORD code) {
  static const DWORD Codes[] = {EXCEPTION_FLT_DENORMAL_OPERAND, EXCEPTION_FLT_DIVIDE_BY_ZERO,
                                EXCEPTION_FLT_INEXACT_RESULT,   EXCEPTION_FLT_INVALID_OPERATION,
                                EXCEPTION_FLT_OVERFLOW,         EXCEPTION_FLT_STACK_CHECK,
                                EXCEPTION_FLT_UNDERFLOW};
  for (DWORD c : Codes)
    if (c == code) return true;
  return false;
}

struct CrashFile {
  HANDLE handle;
  void write(const char *format, ...) HOST_PRINTF(2, 3) {
    char text[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DWORD written;
    if (length > 0) WriteFile(handle, text, static_cast<DWORD>(length < 512 ? length : 511), &written, nullptr);
  }
};

void writeMachineState(CrashFile &out, const EXCEPTION_POINTERS *fault) {
  const EXCEPTION_RECORD *record = fault->ExceptionRecord;
  out.write("Exception code: %08lX\nException addr: %08lX\n", static_cast<unsigned long>(record->ExceptionCode),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    out.write("Access violation (%s) at %08lX\n", record->ExceptionInformation[0] ? "write access" : "read access",
              static_cast<unsigned long>(record->ExceptionInformation[1]));
#if defined(__i386__) || defined(_M_IX86)
  const CONTEXT *c = fault->ContextRecord;
  out.write("EAX:%08lX\tEBX:%08lX\tECX:%08lX\tEDX:%08lX\n", c->Eax, c->Ebx, c->Ecx, c->Edx);
  out.write("ESI:%08lX\tEDI:%08lX\tEBP:%08lX\tESP:%08lX\n", c->Esi, c->Edi, c->Ebp, c->Esp);
  out.write("EIP:%08lX\tEFL:%08lX\n", c->Eip, c->EFlags);
  out.write("FP Control: %08lX\nFP Status:  %08lX\nFP Tag:     %08lX\n", c->FloatSave.ControlWord,
            c->FloatSave.StatusWord, c->FloatSave.TagWord);
#endif
}

// Written before any box is shown, so that the report exists even when the
// box is never answered.
void writeCrashReport(const EXCEPTION_POINTERS *fault) {
  SetUnhandledExceptionFilter(previousCrashFilter);  // a fault in here ends the process
  int32_t bytecode = vmCurrentBytecode();
  std::string path = hostVmDirectory() + "crash.dmp";
  HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CrashFile out{handle};
    out.write("---------------------------------------------------------------------\n");
    out.write("%s\n", hostTimestampLine().c_str());
    writeMachineState(out, fault);
    out.write("\nCurrent byte code: %d\nPrimitive index: %d\nStack dump follows:\n\n", bytecode, vmPrimitiveIndex());
    // The stack goes through hostLog: to the log file and, for now, into
    // the report in place of standard output.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
    vmPrintActiveStack();
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    out.write("\n");
    CloseHandle(handle);
  }
  hostMessageBox(MB_OK | MB_ICONERROR, "Plovex fatal error",
                 "Sorry but the VM has crashed.\n\nException code: %08lX\nException address: %08lX\n"
                 "Current byte code: %d\nPrimitive index: %d\n\nThis information will be stored in the file\n"
                 "%s%s\nwith a complete stack dump",
                 static_cast<unsigned long>(fault->ExceptionRecord->ExceptionCode),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fault->ExceptionRecord->ExceptionAddress)),
                 bytecode, vmPrimitiveIndex(), hostVmDirectory().c_str(), "crash.dmp");
}

LONG WINAPI crashFilter(EXCEPTION_POINTERS *fault) {
  if (isFloatingPointFault(fault->ExceptionRecord->ExceptionCode)) {
#if defined(__i386__) || defined(_M_IX86)
    fault->ContextRecord->FloatSave.ControlWord |= 0x3F;     // every exception masked
    fault->ContextRecord->FloatSave.StatusWord &= ~0x80FFul;  // and none pending
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (previousCrashFilter && previousCrashFilter(fault) == EXCEPTION_CONTINUE_EXECUTION)
    return EXCEPTION_CONTINUE_EXECUTION;
  writeCrashReport(fault);
  // Unattended, the process ends here with the fault's code as its status;
  // with a user present the system's own fault handling follows.
  return hostCanShowBoxes() ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void hostInstallCrashHandler() {
  if (crashHandlerInstalled) return;
  previousCrashFilter = SetUnhandledExceptionFilter(crashFilter);
  crashHandlerInstalled = true;
}
