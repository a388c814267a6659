// Service mode: installing Plovex as a service, and running as one under
// the service control manager (or, on Windows 9x, from the run-services
// list). The machine runs on a thread of its own; stop and pause requests
// reach it at a safe point of the interpreter, so that it never stops in
// the middle of a snapshot nor while it holds a lock.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"
#include "host/win32/pvWin32Words.h"

namespace {

constexpr DWORD WaitHintMs = 3000;
// Services run with the rights of this account unless the administrator
// gives them another (sc config NAME obj= ...).
constexpr const char *ServiceAccount = "NT AUTHORITY\\LocalService";

// Set by serviceMain when running and by hostInstallService when installing, before anything reads
// it. It names the service, its event source and its registry key.
char serviceName[Win32PathCapacity];
SERVICE_STATUS_HANDLE statusHandle;
SERVICE_STATUS status;
// The events are made by serviceMain before vmThread, since code on that thread waits on them and
// sets them.
HANDLE stopEvent, continueEvent, vmThread;
// Written by the machine's thread in reportError and by serviceMain, and read by report on several
// threads, hence atomic. It stays 0 until an error, so an ordinary stop reports success.
std::atomic<DWORD> lastErrorCode{0};

// storeStartupValues writes here at installation and readStartupValues reads it at each start. The
// key lies under the service's own, so the service has to be created first.
std::string startupKey() { return std::string("SYSTEM\\CurrentControlSet\\Services\\") + serviceName + "\\Startup"; }

// ---- Reports to the system -------------------------------------------------

void report(DWORD state, DWORD checkpoint, DWORD waitHint) {
  if (!statusHandle) return;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // While starting, no stop or pause is accepted: the events and the thread may not exist yet.
  status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  status.dwWin32ExitCode = lastErrorCode.load();
  status.dwServiceSpecificExitCode = 0;
  status.dwCheckPoint = checkpoint;
  status.dwWaitHint = waitHint;
  if (!SetServiceStatus(statusHandle, &status)) hostLogError("SetServiceStatus");
}

void writeEvent(WORD type, const std::string &first, const std::string &second) {
  HANDLE source = RegisterEventSourceA(nullptr, serviceName);
  if (!source) return;
  const char *strings[] = {first.c_str(), second.c_str()};
  ReportEventA(source, type, 0, 0, nullptr, second.empty() ? 1 : 2, 0, strings, nullptr);
  DeregisterEventSource(source);
}

// An error while running: to the event log, and the service stops.
void reportError(const char *message) {
  lastErrorCode = GetLastError();
  char heading[Win32PathCapacity + 32];
  std::snprintf(heading, sizeof heading, "%s error: %lu", serviceName, static_cast<unsigned long>(lastErrorCode));
  writeEvent(EVENTLOG_ERROR_TYPE, heading, message);
  // Wakes serviceMain, which waits on this event and then winds the service down.
  if (stopEvent) SetEvent(stopEvent);
}

// ---- Safe points -----------------------------------------------------------

// On the machine's thread: the service ends the way an image's quit does,
// its modules shut down and its files closed.
void stopHere() {
  writeEvent(EVENTLOG_INFORMATION_TYPE, "The service was stopped", "");
  hostExit();
}

// Runs on the machine's thread at a safe point and holds it there, so the interpreter stands still
// for the whole pause. A continue lets it return; a stop, or a failed wait, ends the service from
// here.
void pauseHere() {
  report(SERVICE_PAUSED, 0, 0);
  HANDLE wakes[] = {continueEvent, stopEvent};
  DWORD woken = WaitForMultipleObjects(2, wakes, FALSE, INFINITE);
  if (woken != WAIT_OBJECT_0) stopHere();
  // A manual-reset event stays set; left so, the next pause would end at once.
  ResetEvent(continueEvent);
  report(SERVICE_RUNNING, 0, 0);
}

// Registered before the start-up's own exit handlers, so it runs after
// them: the system hears of the stop once the modules are down.
void reportStoppedAtExit() { report(SERVICE_STOPPED, 0, 0); }

// Called by the system on the dispatcher's thread and expected to return quickly: it reports a
// pending state and signals, and the other threads do the work.
DWORD WINAPI controlHandler(DWORD control, DWORD, void *, void *) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      report(SERVICE_STOP_PENDING, 1, WaitHintMs);
      SetEvent(stopEvent);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      if (status.dwCurrentState != SERVICE_RUNNING) return NO_ERROR;
      report(SERVICE_PAUSE_PENDING, 1, WaitHintMs);
      hostRequestSafePoint(pauseHere);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      if (status.dwCurrentState == SERVICE_PAUSED) SetEvent(continueEvent);
      return NO_ERROR;
    default:
      report(status.dwCurrentState, 0, 0);
      return NO_ERROR;
  }
}

// ---- The machine's thread --------------------------------------------------

bool readString(HKEY key, const char *name, std::string *value) {
  char buffer[Win32PathCapacity];
  // One byte is kept back because the registry may hold a string without its terminator; the code
  // adds one after the query.
  DWORD type = 0, size = sizeof buffer - 1;
  // The type has to be the one storeStartupValues writes; a plain REG_SZ is refused.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_EXPAND_SZ)
    return false;
  buffer[size] = 0;
  char expanded[Win32PathCapacity];
  DWORD length = ExpandEnvironmentStringsA(buffer, expanded, sizeof expanded);
  if (length == 0 || length > sizeof expanded) return false;
  *value = expanded;
  return true;
}

bool readStartupValues(CommandLine *line) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, startupKey().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    reportError("Failed to open registry for startup parameters");
    return false;
  }
  DWORD memory = 0, type = 0, size = sizeof memory;
  const char *failure = nullptr;
  if (!readString(key, "Image", &line->imageName))
    failure = "Failed to read the image name from registry";
  else if (!readString(key, "Log", &line->logFilePath))
    failure = "Failed to read the log file name from registry";
  else if (RegQueryValueExA(key, "Memory", nullptr, &type, reinterpret_cast<BYTE *>(&memory), &size) != ERROR_SUCCESS ||
           type != REG_DWORD)
    failure = "Failed to read the memory amount from registry";
  RegCloseKey(key);
  if (failure) return reportError(failure), false;
  line->memoryMegabytes = memory;
  return true;
}

DWORD WINAPI runMachine(void *) {
  CommandLine line{};
  line.headless = line.runningAsService = true;
  if (!readStartupValues(&line)) return 1;
  // Registered once the values are read: when reading fails the process does not exit here, and
  // serviceMain reports the stop.
  std::atexit(reportStoppedAtExit);
  hostRunCommandLine(line);
}

void WINAPI serviceMain(DWORD argc, char **argv) {
  // The system passes the service's name first. It is copied when it fits, and the handler and the
  // registry key depend on it.
  if (argc > 0 && argv[0] && std::strlen(argv[0]) < sizeof serviceName) std::strcpy(serviceName, argv[0]);
  statusHandle = RegisterServiceCtrlHandlerExA(serviceName, controlHandler, nullptr);
  if (!statusHandle) return;
  report(SERVICE_START_PENDING, 1, WaitHintMs);
  // Manual-reset, because both serviceMain and pauseHere wait on stopEvent: an automatic one would
  // release just one of them.
  stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  continueEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_START_PENDING, 2, WaitHintMs);
  vmThread = stopEvent && continueEvent ? CreateThread(nullptr, 0, runMachine, nullptr, 0, nullptr) : nullptr;
  if (!vmThread) {
    lastErrorCode = GetLastError();
    return report(SERVICE_STOPPED, 0, 0);
  }
  report(SERVICE_RUNNING, 0, 0);
  writeEvent(EVENTLOG_INFORMATION_TYPE, "The service was started", "");
  HANDLE ends[] = {stopEvent, vmThread};
  // Index 0 is the stop request. If the thread ended by itself there is nothing to wait for.
  if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0) {
    // The machine stops at its next safe point and ends the process there.
    hostRequestSafePoint(stopHere);
    // Waits of 1500 ms renew the 3000 ms hint before it runs out. The checkpoint starts at 2
    // because controlHandler reported 1, and it has to grow for the system to see progress.
    for (DWORD checkpoint = 2; WaitForSingleObject(vmThread, WaitHintMs / 2) == WAIT_TIMEOUT; checkpoint++)
      report(SERVICE_STOP_PENDING, checkpoint, WaitHintMs);
  }
  // Reached when the thread ends and the process does not, as when the startup values cannot be
  // read.
  writeEvent(EVENTLOG_INFORMATION_TYPE, "The service was stopped", "");
  report(SERVICE_STOPPED, 0, 0);
}

// ---- Installing on NT --------------------------------------------------------

bool askYes(const char *question) { return hostMessageBox(MB_YESNO | MB_ICONQUESTION, serviceName, "%s", question) == IDYES; }

SC_HANDLE createService(SC_HANDLE manager, const std::string &command) {
  return CreateServiceA(manager, serviceName, serviceName, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                        SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                        ServiceAccount, "");
}

bool removeService(SC_HANDLE manager) {
  SC_HANDLE old = OpenServiceA(manager, serviceName, SERVICE_ALL_ACCESS);
  if (!old) return hostLogError("OpenService failed"), false;
  // DeleteService marks the service; it goes once its last handle is closed, so the handle is
  // closed before createOrReplace creates the new one.
  bool removed = DeleteService(old) != 0;
  if (!removed) hostLogError("DeleteService failed");
  CloseServiceHandle(old);
  return removed;
}

// The program path in quotes: unquoted, a blank in it lets the system run
// another program.
SC_HANDLE createOrReplace(SC_HANDLE manager, const std::string &program) {
  // The command carries no options, as the service reads them from its Startup key.
  std::string command = quotedCommandWord(program);
  SC_HANDLE service = createService(manager, command);
  if (!service && GetLastError() == ERROR_SERVICE_EXISTS) {
    int answer = hostMessageBox(MB_YESNOCANCEL | MB_ICONQUESTION, serviceName,
                                "A service of this name already exists. Try to remove it?");
    // The message box and the removal can change the last error, so it is set back for the log
    // when nothing was replaced.
    if (answer == IDYES && removeService(manager)) service = createService(manager, command);
    else SetLastError(ERROR_SERVICE_EXISTS);
  }
  if (!service) hostLogError("CreateService failed");
  return service;
}

bool storeStartupValues(const CommandLine &line) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, startupKey().c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return hostLogError("RegCreateKey failed"), false;
  const std::string &image = hostImageName();
  // Exactly four bytes must be stored, as readStartupValues takes a DWORD.
  DWORD memory = line.memoryMegabytes;
  bool stored =
      RegSetValueExA(key, "Image", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(image.c_str()),
                     static_cast<DWORD>(image.size() + 1)) == ERROR_SUCCESS &&
      RegSetValueExA(key, "Log", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE *>(line.logFilePath.c_str()),
                     static_cast<DWORD>(line.logFilePath.size() + 1)) == ERROR_SUCCESS &&
      RegSetValueExA(key, "Memory", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&memory), sizeof memory) ==
          ERROR_SUCCESS;
  if (!stored) hostLogError("RegSetValueEX failed");
  RegCloseKey(key);
  return stored;
}

void offerStartOptions(SC_HANDLE service) {
  // SERVICE_NO_CHANGE and the null arguments leave the other settings alone. A failure here or in
  // starting is logged, and the service stays installed.
  if (askYes("Service installation successful. Do you wish to start the service automatically on system startup?") &&
      !ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr)) {
    hostLogError("ChangeServiceConfig() failed");
    hostLog("The service was NOT configured.\nPlease go to control panel and configure the service manually.\n");
  }
  if (!askYes("Do you wish to start the service right now?")) return;
  HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  if (!StartServiceA(service, 0, nullptr)) {
    hostLogError("StartService failed");
    hostLog("The service was NOT started.\nPlease go to the control panel and start the service manually.\n");
  }
  SetCursor(previous);
}

// Creates the service first and then stores its values, since these live under its key. Both
// outcomes end the process, so it does not return.
[[noreturn]] void installOnNt(const CommandLine &line, const std::string &program) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = manager ? createOrReplace(manager, program) : nullptr;
  if (!manager) hostLogError("OpenSCManager failed");
  if (!service || !storeStartupValues(line)) {
    hostLog("The service has NOT been installed.\n");
    hostExitWithStatus(-1);
  }
  offerStartOptions(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  hostExitWithStatus(0);
}

// ---- Installing on Windows 9x ------------------------------------------------

bool setRunValue(HKEY key, const char *name, const std::string &value) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

void registerBroadcast(const std::string &program) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return hostLogError("RegOpenKey failed");
  // Null buffers ask whether the value exists; a missing one is the ordinary first installation.
  // The value is written in either case.
  LONG found = RegQueryValueExA(key, "PlovexBroadcastNotification", nullptr, nullptr, nullptr, nullptr);
  if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND) hostLogError("RegQueryValueEx failed");
  setRunValue(key, "PlovexBroadcastNotification", quotedCommandWord(program) + " -broadcast95");
  RegCloseKey(key);
}

[[noreturn]] void notInstalled95() {
  hostLog("The service was NOT installed.\n");
  hostExitWithStatus(-1);
}

// Windows 9x has no service control manager: the service is a command in the RunServices key,
// started with the system. The broadcast entry is made first, and its failure does not stop the
// installation.
[[noreturn]] void installOn9x(const CommandLine &line, const std::string &program) {
  registerBroadcast(program);
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    hostLogError("RegCreateKey failed");
    notInstalled95();
  }
  // A yes needs no deletion, because setting the value replaces the old command.
  if (RegQueryValueExA(key, serviceName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
      !askYes("A service of this name already exists. Try to remove it?")) {
    RegCloseKey(key);
    notInstalled95();
  }
  // There is no Startup key here, so memory, log and image travel in the command itself.
  std::string command = service95CommandLine(program, line.memoryMegabytes, line.logFilePath, hostImageName());
  if (!setRunValue(key, serviceName, command)) {
    hostLogError("RegSetValueEx failed");
    RegCloseKey(key);
    notInstalled95();
  }
  RegCloseKey(key);
  if (askYes("Service installation successful.\nDo you wish to start the service right now?")) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, so it gets the string's own buffer, after
    // the registry has its copy.
    if (CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      hostLogError("CreateProcess failed");
      hostLog("The service was NOT started.\nYou have to restart your system first.\n");
    }
  }
  hostExitWithStatus(0);
}

}  // namespace

// Blocks until the service has stopped, then answers 1; it answers 0 when the process was not
// started by the service control manager.
int32_t hostStartServiceDispatcher() {
  // For a service with a process of its own the system ignores this name; the real one reaches
  // serviceMain in argv[0].
  static char dispatchName[] = "PlovexService";
  SERVICE_TABLE_ENTRYA table[] = {{dispatchName, serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 1 : 0;
}

void hostInstallService(const CommandLine &line) {
  if (line.installServiceName.size() >= sizeof serviceName) {
    hostLog("The service name is longer than %u characters\n", static_cast<unsigned>(sizeof serviceName - 1));
    hostExitWithStatus(-1);
  }
  std::strcpy(serviceName, line.installServiceName.c_str());
  const std::string &program = hostProgramPath();
  // Neither installer returns, so the NT one is reached on NT alone.
  if (hostIsWin9x) installOn9x(line, program);
  installOnNt(line, program);
}
