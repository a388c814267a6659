// The link to the browser the machine runs inside: registered messages the
// browser posts to this thread, the pipe requests are written to, and the
// pipe answers come back on. Answers are read by a thread of their own, so
// the window never waits on the browser, and paired in order with the
// browser's "data ready" messages. The messages are taken by a hook on
// every message this thread retrieves, so that a modal loop (a message box,
// a menu) loses none of them.
#include <windows.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32Window.h"
#include "plugins/browserrequests.h"

namespace {

HWND browserWindow;
DWORD browserProcess;
HANDLE requestPipe, responseRead, responseWrite, reader;
HHOOK hook;

struct Messages {
  UINT quit, setSize, invalidate, browserPipe, clientPipe, requestData, postData, receiveData;
} messages;

struct Answer {
  bool whole;
  std::string bytes;
};
std::mutex answersLock;
std::deque<Answer> answers;             // read from the pipe, oldest first
std::deque<std::pair<int32_t, bool>> ready;  // (id, success) as the browser announced them

bool readAll(HANDLE pipe, void *into, DWORD count) {
  auto *bytes = static_cast<char *>(into);
  while (count > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, bytes, count, &got, nullptr) || got == 0) return false;
    bytes += got, count -= got;
  }
  return true;
}

// An answer longer than the limit is read through and kept as a failure,
// so the next one still starts where it should.
DWORD WINAPI readAnswers(void *pipe) {
  for (;;) {
    uint32_t length = 0;
    if (!readAll(pipe, &length, sizeof length)) return 0;
    Answer answer{length <= BrowserResultLimit, ""};
    char chunk[4096];
    for (uint32_t left = length; left > 0;) {
      DWORD part = left < sizeof chunk ? left : sizeof chunk;
      if (!readAll(pipe, chunk, part)) return 0;
      if (answer.whole) answer.bytes.append(chunk, part);
      left -= part;
    }
    std::lock_guard<std::mutex> hold(answersLock);
    answers.push_back(std::move(answer));
  }
}

// Each announced answer takes the next answer read.
void pairAnswers() {
  for (;;) {
    Answer answer;
    {
      std::lock_guard<std::mutex> hold(answersLock);
      if (ready.empty() || answers.empty()) return;
      answer = std::move(answers.front());
      answers.pop_front();
    }
    auto [id, success] = ready.front();
    ready.pop_front();
    browserRequestAnswer(id, success && answer.whole, answer.bytes);
  }
}

// A pipe handle is taken only from the browser's own process.
bool fromBrowser(HANDLE pipe) {
  typedef BOOL(WINAPI * ServerProcess)(HANDLE, ULONG *);
  auto serverProcess = reinterpret_cast<ServerProcess>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNamedPipeServerProcessId")));
  ULONG owner = 0;
  if (!serverProcess) return GetFileType(pipe) == FILE_TYPE_PIPE;
  return serverProcess(pipe, &owner) && owner == browserProcess;
}

void takeRequestPipe(HANDLE pipe) {
  if (!fromBrowser(pipe)) return;
  if (requestPipe) CloseHandle(requestPipe);
  requestPipe = pipe;
  if (!responseRead) {
    if (!CreatePipe(&responseRead, &responseWrite, nullptr, 4096)) return hostLogError("CreatePipe failed");
    reader = CreateThread(nullptr, 0, readAnswers, responseRead, 0, nullptr);
  }
  PostMessageA(browserWindow, messages.clientPipe, reinterpret_cast<WPARAM>(GetCurrentProcess()),
               reinterpret_cast<LPARAM>(responseWrite));
}

void resizeWindow(int width, int height) {
  if (vmFullScreen() || !stWindow) return;
  SetWindowPos(stWindow, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

// Answers whether the message was the browser's.
bool browserMessage(const MSG &m) {
  if (m.hwnd || !m.message) return false;
  if (m.message == messages.quit) hostExit();
  if (m.message == messages.setSize) resizeWindow(static_cast<int>(m.wParam), static_cast<int>(m.lParam));
  else if (m.message == messages.invalidate) {
    RECT client;
    if (IsWindow(browserWindow) && GetClientRect(browserWindow, &client)) resizeWindow(client.right, client.bottom);
    if (stWindow) InvalidateRect(stWindow, nullptr, FALSE);
  } else if (m.message == messages.browserPipe) {
    takeRequestPipe(reinterpret_cast<HANDLE>(m.lParam));
  } else if (m.message == messages.receiveData) {
    ready.emplace_back(static_cast<int32_t>(m.wParam), m.lParam != 0);
    pairAnswers();
  } else {
    return false;
  }
  return true;
}

LRESULT CALLBACK takeMessages(int code, WPARAM removing, LPARAM message) {
  auto *m = reinterpret_cast<MSG *>(message);
  if (code == HC_ACTION && removing == PM_REMOVE && browserMessage(*m)) m->message = WM_NULL;
  return CallNextHookEx(hook, code, removing, message);
}

void closeLink() {
  for (HANDLE *h : {&requestPipe, &responseWrite}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
}

bool writeWhole(const uint8_t *bytes, uint32_t length) {
  while (length > 0) {
    DWORD wrote = 0;
    if (!WriteFile(requestPipe, bytes, length, &wrote, nullptr) || wrote == 0) return false;
    bytes += wrote, length -= wrote;
  }
  return true;
}

}  // namespace

void hostStartBrowserLink(uintptr_t window) {
  browserWindow = reinterpret_cast<HWND>(window);
  GetWindowThreadProcessId(browserWindow, &browserProcess);
  const char *names[] = {"PlovexQuitSession", "PlovexSetBrowserWindowSize", "PlovexInvalidateRect",
                         "PlovexBrowserPipe", "PlovexClientPipe",           "PlovexRequestData",
                         "PlovexPostData",    "PlovexReceiveData"};
  UINT *slots[] = {&messages.quit,       &messages.setSize,     &messages.invalidate, &messages.browserPipe,
                   &messages.clientPipe, &messages.requestData, &messages.postData,   &messages.receiveData};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) *slots[i] = RegisterWindowMessageA(names[i]);
  hook = SetWindowsHookExA(WH_GETMESSAGE, takeMessages, nullptr, GetCurrentThreadId());
  std::atexit(closeLink);
}

void hostPollBrowserLink() {
  if (!browserWindow) return;
  if (!IsWindow(browserWindow)) hostExit();  // the page has gone
  pairAnswers();
}

int32_t hostBrowserEmbedded(void) { return browserWindow != nullptr; }

int32_t hostBrowserConnected(void) { return requestPipe != nullptr; }

int32_t hostBrowserSend(int32_t id, int32_t post, const uint8_t *record, uint32_t length) {
  if (!requestPipe) {
    hostLog(post ? "Cannot submit URL post request -- there is no connection to a browser\n"
                 : "Cannot submit URL request -- there is no connection to a browser\n");
    return -1;
  }
  PostMessageA(browserWindow, post ? messages.postData : messages.requestData, static_cast<WPARAM>(id), 0);
  if (writeWhole(record, length)) return 1;
  hostLogError(post ? "Failed to write data request" : "Failed to write url request");
  return 0;
}
