// A browser as far as the browser link can tell: a window, Plovex.exe
// started inside it with -browserWindow:, the request pipe handed over, and
// URL requests answered from files. "http://test/page" and a post to
// "http://test/post" succeed (the post's answer file holds its data),
// "http://test/refused" fails, and after "http://test/close" the browser
// stops reading requests. Before any request another process offers the
// machine a request pipe of its own, which must be ignored.
//   fakebrowser.exe PLOVEX IMAGE DIRECTORY     the browser; exit status 0
//   fakebrowser.exe intrude THREAD PROCESS     the other process
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

UINT message(const char *name) { return RegisterWindowMessageA(name); }

bool readAll(HANDLE pipe, void *into, DWORD count) {
  auto *bytes = static_cast<char *>(into);
  while (count > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, bytes, count, &got, nullptr) || got == 0) return false;
    bytes += got, count -= got;
  }
  return true;
}

bool readCounted(HANDLE pipe, std::string *out) {
  uint32_t length = 0;
  if (!readAll(pipe, &length, 4) || length > 65536) return false;
  out->resize(length);
  return length == 0 || readAll(pipe, &(*out)[0], length);
}

void writeCounted(HANDLE pipe, const std::string &text) {
  uint32_t length = static_cast<uint32_t>(text.size());
  DWORD wrote;
  WriteFile(pipe, &length, 4, &wrote, nullptr);
  if (length) WriteFile(pipe, text.data(), length, &wrote, nullptr);
}

// Posts to the machine's thread once it has a message queue.
bool postToMachine(DWORD thread, UINT id, WPARAM w, LPARAM l) {
  for (int i = 0; i < 500; i++) {
    if (PostThreadMessageA(thread, id, w, l)) return true;
    Sleep(20);
  }
  return false;
}

int intrude(DWORD thread, DWORD process) {
  HANDLE read, write, remote;
  HANDLE target = OpenProcess(PROCESS_DUP_HANDLE, FALSE, process);
  if (!target || !CreatePipe(&read, &write, nullptr, 4096) ||
      !DuplicateHandle(GetCurrentProcess(), write, target, &remote, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return 1;
  postToMachine(thread, message("PlovexBrowserPipe"), 0, reinterpret_cast<LPARAM>(remote));
  Sleep(300);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "intrude")
    return intrude(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10));
  if (argc != 4) return 2;
  std::string directory = argv[3];
  WNDCLASSA kind{};
  kind.lpfnWndProc = DefWindowProcA;
  kind.hInstance = GetModuleHandleA(nullptr);
  kind.lpszClassName = "FakeBrowser";
  RegisterClassA(&kind);
  HWND window = CreateWindowA("FakeBrowser", "fake browser", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                              kind.hInstance, nullptr);
  if (!window) return std::printf("browser: no window\n"), 3;
  HANDLE requestRead, requestWrite;
  CreatePipe(&requestRead, &requestWrite, nullptr, 4096);

  std::string command = std::string("\"") + argv[1] + "\" -headless -browserWindow: " +
                        std::to_string(reinterpret_cast<uintptr_t>(window)) + " \"" + argv[2] + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION machine{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &machine))
    return std::printf("browser: cannot start Plovex\n"), 3;
  HANDLE remote;
  DuplicateHandle(GetCurrentProcess(), requestWrite, machine.hProcess, &remote, 0, FALSE, DUPLICATE_SAME_ACCESS);
  if (!postToMachine(machine.dwThreadId, message("PlovexBrowserPipe"), 0, reinterpret_cast<LPARAM>(remote)))
    return std::printf("browser: the machine takes no messages\n"), 3;

  // The other process, while the machine waits for its first answer.
  std::string intruder = std::string("\"") + argv[0] + "\" intrude " + std::to_string(machine.dwThreadId) + " " +
                         std::to_string(machine.dwProcessId);
  PROCESS_INFORMATION other{};
  if (CreateProcessA(nullptr, &intruder[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &other)) {
    WaitForSingleObject(other.hProcess, 10000);
    CloseHandle(other.hProcess), CloseHandle(other.hThread);
  }

  HANDLE responseWrite = nullptr;
  UINT clientPipe = message("PlovexClientPipe"), requestData = message("PlovexRequestData"),
       postData = message("PlovexPostData"), receiveData = message("PlovexReceiveData");
  int answered = 0;
  MSG m;
  while (WaitForSingleObject(machine.hProcess, 0) == WAIT_TIMEOUT) {
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(1, &machine.hProcess, FALSE, 100, QS_ALLINPUT);
      continue;
    }
    if (m.message == clientPipe) {
      DuplicateHandle(machine.hProcess, reinterpret_cast<HANDLE>(m.lParam), GetCurrentProcess(), &responseWrite, 0,
                      FALSE, DUPLICATE_SAME_ACCESS);
    } else if ((m.message == requestData || m.message == postData) && requestRead) {
      std::string url, target, data;
      bool whole = readCounted(requestRead, &url) && readCounted(requestRead, &target) &&
                   (m.message == requestData || readCounted(requestRead, &data));
      std::printf("browser: %s %s%s\n", m.message == postData ? "post" : "get", url.c_str(), whole ? "" : " (cut)");
      std::fflush(stdout);
      bool ok = whole && url != "http://test/refused";
      std::string file = directory + "\\answer" + std::to_string(answered++) + ".txt";
      if (ok) {
        FILE *f = std::fopen(file.c_str(), "wb");
        std::fputs(m.message == postData ? ("posted " + data).c_str() : ("page of " + url).c_str(), f);
        std::fclose(f);
      }
      writeCounted(responseWrite, ok ? file : "");
      PostThreadMessageA(machine.dwThreadId, receiveData, m.wParam, ok ? 1 : 0);
      if (url == "http://test/close") CloseHandle(requestRead), requestRead = nullptr;
    }
    DispatchMessageA(&m);
  }
  DWORD status = 1;
  GetExitCodeProcess(machine.hProcess, &status);
  std::printf("browser: Plovex ended with %lu\n", static_cast<unsigned long>(status));
  return static_cast<int>(status);
}
