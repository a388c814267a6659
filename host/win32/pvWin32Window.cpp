// The main window: its class and creation, the output console, sizing for
// the image and full screen, the message pump and the window procedure.
#include "host/win32/pvWin32Window.h"

#include <cstdio>
#include <string>

#include "host/win32/pvWin32Host.h"
#include "interpreter/vm.h"

HWND stWindow = nullptr;

HWND consoleWindow = nullptr;
// Points at a local of hostProcessMessages, so it must not be kept beyond the handling of that
// message.
const MSG *currentMessage = nullptr;
bool windowHasFocus = false;
HRGN updateRegion = nullptr;
UINT wheelMessage = 0;

static HINSTANCE programInstance;
static bool isFullScreen = false;
static bool quitting = false;  // the window is being destroyed on purpose
static RECT clientRect;

constexpr DWORD WindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD WindowExStyle = WS_EX_APPWINDOW | WS_EX_OVERLAPPEDWINDOW;
constexpr int ConsoleHeight = 100;
constexpr int MinimumExtent = 64;
constexpr uint32_t DefaultScreenSize = (640u << 16) | 480u;

static LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Creation --------------------------------------------------------------

void hostCreateMainWindow(HINSTANCE instance) {
  programInstance = instance;
  updateRegion = CreateRectRgn(0, 0, 1, 1);
  WNDCLASSA windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = mainWindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(2));
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = "PlovexWindowClass";
  RegisterClassA(&windowClass);
  // The window procedure already runs inside this call, while stWindow and consoleWindow are still
  // null. Without WS_VISIBLE the window stays hidden until hostShowMainWindow.
  stWindow = CreateWindowExA(WindowExStyle, "PlovexWindowClass", "Plovex!", WindowStyle, 0, 0, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!stWindow) return;  // no display: the host runs as without a screen
  vmSetMainWindow(reinterpret_cast<uintptr_t>(stWindow));
  wheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
  consoleWindow = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, stWindow, nullptr,
                                  instance, nullptr);
  hostReadPreferences();
  hostSetWindowTitle();
  SetForegroundWindow(stWindow);
  // Called for its side effect: it fills clientRect, so that there is a size to answer should the
  // window be minimised before anyone asks.
  hostScreenSize();
}

void hostSetWindowTitle() {
  if (!stWindow) return;
  std::string title = "Plovex! (" + hostImageName() + ")";
  SetWindowTextA(stWindow, title.c_str());
}

// ---- Sizing ----------------------------------------------------------------

static int clampExtent(int value, int maximum) { return value < MinimumExtent ? MinimumExtent : value > maximum ? maximum : value; }

// SWP_HIDEWINDOW hides the window with every placement, so sizing has to come before
// hostShowMainWindow. In an area 1920 wide, a window 800 wide starts at 560.
static void placeCentred(int width, int height) {
  int areaWidth = GetSystemMetrics(SM_CXFULLSCREEN), areaHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  SetWindowPos(stWindow, nullptr, (areaWidth - width) / 2, (areaHeight - height) / 2, width, height,
               SWP_NOZORDER | SWP_HIDEWINDOW);
}

void hostSizeWindowForImage() {
  if (!stWindow) return;
  uint32_t saved = vmSavedWindowSize() ? vmSavedWindowSize() : DefaultScreenSize;
  int maxWidth = GetSystemMetrics(SM_CXFULLSCREEN), maxHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  int width = clampExtent(static_cast<int>(saved >> 16), maxWidth);
  int height = clampExtent(static_cast<int>(saved & 0xFFFF), maxHeight);
  placeCentred(width, height);
  // The first placement made the whole window as large as the client area should be. If 640 by 480
  // left a client area of 624 by 441, the second asks for 1280 - 624 = 656 by 960 - 441 = 519.
  RECT client;
  GetClientRect(stWindow, &client);
  // The frame takes what the client area lacks.
  placeCentred(clampExtent(2 * width - client.right, maxWidth), clampExtent(2 * height - client.bottom, maxHeight));
}

void hostShowMainWindow(int showCommand) {
  if (!stWindow) return;
  if (!hostHeadless) {
    ShowWindow(stWindow, showCommand);
    UpdateWindow(stWindow);
    SetFocus(stWindow);
  }
  // Comes after ShowWindow because hostSetFullScreen ignores a window that is not visible; a
  // hidden headless window therefore stays as it is.
  hostSetFullScreen(vmFullScreen() ? 1 : 0);
}

uint32_t hostScreenSize(void) {
  if (!stWindow) return vmSavedWindowSize();
  // A minimised window has an empty client area, which would be taken for the screen's size, so
  // the last measurement stands.
  if (!IsIconic(stWindow)) GetClientRect(stWindow, &clientRect);
  return hostPack(static_cast<uint32_t>(clientRect.right), static_cast<uint32_t>(clientRect.bottom));
}

int32_t hostSetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t fullScreen) {
  if (!stWindow || !IsWindowVisible(stWindow)) return 0;
  RECT target = {0, 0, width, height};
  // Widens the client rectangle by the frame, which makes left and top negative, hence the
  // differences below. The current styles are read because full screen uses others.
  AdjustWindowRectEx(&target, static_cast<DWORD>(GetWindowLongA(stWindow, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(stWindow, GWL_EXSTYLE)));
  SetWindowPos(stWindow, nullptr, 0, 0, target.right - target.left, target.bottom - target.top,
               SWP_NOMOVE | SWP_NOZORDER);
  SetFocus(stWindow);
  return 1;
}

void hostSetFullScreen(int32_t fullScreen) {
  bool on = fullScreen != 0;
  if (!stWindow || !IsWindowVisible(stWindow) || on == isFullScreen) return;
  if (on) {
    SetWindowLongA(stWindow, GWL_STYLE, WS_POPUP | WS_CLIPCHILDREN);
    SetWindowLongA(stWindow, GWL_EXSTYLE, WS_EX_APPWINDOW);
    ShowWindow(stWindow, SW_SHOWMAXIMIZED);
  } else {
    // Leaves the maximised state first, then hides the window while its styles change; the last
    // ShowWindow brings it back complete.
    ShowWindow(stWindow, SW_RESTORE);
    ShowWindow(stWindow, SW_HIDE);
    SetWindowLongA(stWindow, GWL_STYLE, WindowStyle);
    SetWindowLongA(stWindow, GWL_EXSTYLE, WindowExStyle);
    // Windows caches frame data, so the new styles take full effect only with SWP_FRAMECHANGED.
    // The zeros are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(stWindow, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_FRAMECHANGED);
    ShowWindow(stWindow, SW_SHOWNORMAL);
  }
  vmNoteFullScreen(on);
  SetForegroundWindow(stWindow);
  isFullScreen = on;
}

// ---- Console ---------------------------------------------------------------

static DWORD mainThreadId = GetCurrentThreadId();

void hostShowConsole(bool show) {
  if (consoleWindow) ShowWindow(consoleWindow, show ? SW_SHOW : SW_HIDE);
}

// The text is put in place as text: fed as typed characters, a backspace
// or a control character would edit what is there. Lines end in CR LF in
// the edit control.
void hostConsoleWrite(const char *text, size_t length) {
  // Text from other threads is dropped: SendMessageA would make them wait until the main thread
  // handles messages.
  if (!consoleWindow || GetCurrentThreadId() != mainThreadId) return;
  if (hostPreferences.dynamicConsole && !hostPreferences.showConsole) {
    hostPreferences.showConsole = true;
    hostShowConsole(true);
  }
  std::string lines;
  // An LF gets a CR put before it unless one already precedes it in this text, so a, LF, b becomes
  // a, CR, LF, b. A zero byte becomes a blank, since EM_REPLACESEL would end the text there.
  for (size_t i = 0; i < length; i++) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i] ? text[i] : ' ';
  }
  // An empty selection at the end makes the replacement an append; FALSE keeps it out of the
  // control's undo buffer.
  int end = GetWindowTextLengthA(consoleWindow);
  SendMessageA(consoleWindow, EM_SETSEL, end, end);
  SendMessageA(consoleWindow, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(lines.c_str()));
}

// ---- Message pump ------------------------------------------------------------

// A mouse message for a child window reaches the image as if it had been
// meant for the main window.
static bool isForwardedMouseMessage(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return true;
    default:
      return false;
  }
}

// The coordinates are signed: with the mouse captured, a point left of the child can arrive as
// 0xFFFB, meaning -5. For a child at (100, 50), the point (-5, 10) becomes (95, 60). The copy is
// posted, so the pump meets it on a later turn, and the child still gets the original.
static void forwardToMainWindow(const MSG &message) {
  POINT point = {static_cast<int16_t>(LOWORD(message.lParam)), static_cast<int16_t>(HIWORD(message.lParam))};
  MapWindowPoints(message.hwnd, stWindow, &point, 1);
  PostMessageA(stWindow, message.message, message.wParam, MAKELPARAM(point.x, point.y));
}

int32_t hostProcessMessages(void) {
  if (hostRunningAsService && !hostIsWin9x) return 1;
  MSG message;
  currentMessage = &message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Only direct children of the main window are forwarded; the console's mouse messages stay its
    // own, for selecting and scrolling text.
    if (stWindow && message.hwnd && message.hwnd != stWindow && message.hwnd != consoleWindow &&
        GetParent(message.hwnd) == stWindow && isForwardedMouseMessage(message.message))
      forwardToMainWindow(message);
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  currentMessage = nullptr;
  hostPollBrowserLink();
  return 1;
}

// ---- Window procedure ----------------------------------------------------------

static bool hookHandles(uintptr_t hook, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return hook && reinterpret_cast<WindowMessageHook>(hook)(window, message, static_cast<unsigned>(wParam),
                                                           static_cast<long>(lParam));
}

static LRESULT defaultProcessing(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Asked only about messages that would otherwise get the system's default handling; the
  // pre-message hook, if set, has seen them before.
  if (hookHandles(vmWindowHook(VmFirstMessageHook), window, message, wParam, lParam)) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

[[noreturn]] static void quitFromWindow() {
  // Has to be set before DestroyWindow, which sends WM_DESTROY before it returns; that case would
  // otherwise exit at once, with stWindow and the VM's handle still set.
  quitting = true;
  DestroyWindow(stWindow);
  stWindow = nullptr;
  vmSetMainWindow(0);
  hostExitWithStatus(1);
}

// Closing the window, from its menu or from outside, ends the program once
// confirmed: the image has no window to run on afterwards.
static LRESULT confirmClose() {
  if (hostMessageBox(MB_YESNO | MB_ICONQUESTION, "Plovex", "Quit Plovex without saving?") == IDYES)
    quitFromWindow();
  return 0;
}

static LRESULT systemCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are cleared before
  // comparing: 0xF063 becomes 0xF060, SC_CLOSE.
  uint32_t command = static_cast<uint32_t>(wParam) & 0xFFF0;
  if (isPreferencesCommand(command)) {
    hostPreferencesCommand(command);
    return 1;
  }
  if (command == SC_MINIMIZE && hostHeadless) {
    ShowWindow(window, SW_HIDE);
    return 1;
  }
  if (command == SC_CLOSE) return confirmClose();
  return defaultProcessing(window, message, wParam, lParam);
}

static LRESULT CALLBACK mainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs ahead of everything else: a non-zero answer keeps the message from input handling, the
  // cases below and the default.
  if (hookHandles(vmWindowHook(VmPreMessageHook), window, message, wParam, lParam)) return 1;
  LRESULT result = 0;
  bool useDefault = false;
  if (hostInputMessage(window, message, wParam, lParam, &result, &useDefault))
    return useDefault ? defaultProcessing(window, message, wParam, lParam) : result;
  switch (message) {
    case WM_SIZE:
      // Null for sizes sent before the console exists. A client height of 480 puts the console at
      // 380; at 100 or less it starts at 0.
      if (consoleWindow) {
        int width = LOWORD(lParam), height = HIWORD(lParam);
        MoveWindow(consoleWindow, 0, height > ConsoleHeight ? height - ConsoleHeight : 0, width, ConsoleHeight, TRUE);
      }
      return 1;
    case WM_MOVE:
      return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      windowHasFocus = message == WM_SETFOCUS;
      return defaultProcessing(window, message, wParam, lParam);
    case WM_PAINT:
      hostPaint(window);
      return 1;
    // Answering 1 to WM_ERASEBKGND says the background is done, so the white class brush does not
    // flash before WM_PAINT; dead keys go no further either.
    case WM_ERASEBKGND:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
      return 1;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && hostImageCursor()) {
        SetCursor(hostImageCursor());
        return 1;
      }
      return defaultProcessing(window, message, wParam, lParam);
    case WM_COMMAND:
    case WM_SYSCOMMAND:
      return systemCommand(window, message, wParam, lParam);
    case WM_CLOSE:
      return confirmClose();
    case WM_DESTROY:
      // Destroyed by someone else: a process without its window is of no use.
      if (!quitting) hostExitWithStatus(1);
      return 0;
    default:
      return defaultProcessing(window, message, wParam, lParam);
  }
}
