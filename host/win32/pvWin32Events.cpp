// Mouse and keyboard messages of the main window, turned into event records
// (event input) or into the polled position, buttons and keystrokes.
#include <windows.h>

#include "host/common/inputevents.h"
#include "host/win32/pvWin32Window.h"
#include "interpreter/vm.h"

// Turns the window's input messages into one of two forms, chosen by inputSemaphore.
// hostInputMessage sorts a message to wheel, mouse or key; with event input these add records to
// eventRing, from which hostNextEvent takes them. Otherwise they update polling, which the mouse
// and keystroke functions read after running hostProcessMessages. Drag records go to the ring in
// both modes.
static int32_t inputSemaphore = 0;  // 0: polling input
static EventRing eventRing;
static PollingInput polling;

static bool eventInput() { return inputSemaphore != 0; }

// The high bit of the key state means down. GetKeyState follows the messages already taken from
// the queue, so it fits the message being handled.
static bool keyDown(int virtualKey) { return (GetKeyState(virtualKey) & 0x8000) != 0; }

static ModifierKeys keyboardModifiers() { return {keyDown(VK_SHIFT), keyDown(VK_CONTROL), keyDown(VK_MENU)}; }

static MouseMapping mouseMapping() { return {hostPreferences.oneButtonMouse, hostPreferences.threeButtonMouse}; }

// ---- Event input -----------------------------------------------------------

static void recordMouse(const MSG &message) {
  WPARAM flags = message.wParam;
  // Mouse messages carry Shift and Control in their flags but not Alt, which is asked for
  // separately.
  ModifierKeys keys = {(flags & MK_SHIFT) != 0, (flags & MK_CONTROL) != 0, keyDown(VK_MENU)};
  MouseButtonsDown down = {(flags & MK_LBUTTON) != 0, (flags & MK_MBUTTON) != 0, (flags & MK_RBUTTON) != 0};
  HostEventRecord record;
  makeMouseRecord(record, message.time, static_cast<uint32_t>(message.lParam), eventButtons(down, keys, mouseMapping()),
                  eventModifiers(keys));
  eventRingAdd(&eventRing, record);
}

static void recordKey(const MSG &message, KeyMessage kind) {
  // One key message can yield up to two records, and count tells how many were made.
  HostEventRecord records[2];
  int count = makeKeyboardRecords(records, kind, static_cast<uint32_t>(message.wParam), message.time,
                                  keyboardModifiers());
  for (int i = 0; i < count; i++) eventRingAdd(&eventRing, records[i]);
}

void hostRecordDragEventWithModifiers(int32_t kind, int32_t x, int32_t y, int32_t modifiers, int32_t fileCount) {
  HostEventRecord record;
  // A drag does not come from a queued message with a time of its own, so the clock is read here.
  makeDragRecord(record, hostPreciseMillisecondClock(), static_cast<DragKind>(kind), x, y, modifiers, fileCount);
  eventRingAdd(&eventRing, record);
}

void hostRecordDragEvent(int32_t kind, int32_t x, int32_t y, int32_t fileCount) {
  hostRecordDragEventWithModifiers(kind, x, y, eventModifiers(keyboardModifiers()), fileCount);
}

int32_t hostNextEvent(HostEventRecord record) {
  // Messages are pumped only when the ring is empty, so records already waiting are given out
  // first. The answer is 1 even if the pump brought nothing.
  if (eventRingEmpty(eventRing)) hostProcessMessages();
  eventRingTake(&eventRing, record);
  return 1;
}

int32_t hostSetInputSemaphore(int32_t externalSemaphoreIndex) {
  inputSemaphore = externalSemaphoreIndex;
  return 1;
}

// ---- Polling input ---------------------------------------------------------

static void refreshButtons() {
  MouseButtonsDown down = {keyDown(VK_LBUTTON), keyDown(VK_MBUTTON), keyDown(VK_RBUTTON)};
  refreshPollingButtons(&polling, down, keyboardModifiers(), mouseMapping());
  refreshPollingModifiers(&polling, keyboardModifiers());
}

static void pollPosition(LPARAM lParam) {
  polling.mouseX = LOWORD(lParam);
  polling.mouseY = HIWORD(lParam);
}

// Answers whether the key was handled.
static bool pollingKey(PollingKeyResult result) {
  if (result == KeyInterrupt) vmRequestInterrupt();
  if (result == KeyPreferencesMenu) hostShowPreferencesMenu();
  return result != KeyNotHandled;
}

// An idle image that polls the mouse waits a little for it to move.
static void waitForMouse() {
  bool reduce = hostPreferences.reduceCpuUsage || (hostPreferences.reduceCpuInBackground && !windowHasFocus);
  // There is no wait while a button is held, so dragging stays prompt.
  if (!reduce || !stWindow || (polling.buttonModifierWord & ButtonBits)) return;
  MSG waiting;
  // A mouse message already in the queue ends the wait before it starts; it is left there for the
  // pump. The check is needed because the wait below wakes for new input, not for input seen
  // earlier.
  if (PeekMessageA(&waiting, stWindow, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) return;
  // Waits at most 5 milliseconds, less if the mouse does something.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_MOUSE);
}

int32_t hostMouseButtons(void) {
  waitForMouse();
  // Pumping comes after the wait, so a movement that ended it is already in the answer.
  hostProcessMessages();
  return polling.buttonModifierWord;
}

uint32_t hostMousePosition(void) {
  waitForMouse();
  hostProcessMessages();
  return hostPack(polling.mouseX, polling.mouseY);
}

int32_t hostNextKeystroke(void) {
  hostProcessMessages();
  // This and hostPeekKeystroke differ only in the flag, which says whether the key is taken out.
  return pollingTakeKey(&polling, true);
}

int32_t hostPeekKeystroke(void) {
  hostProcessMessages();
  return pollingTakeKey(&polling, false);
}

// ---- The window procedure's share ------------------------------------------

static bool isWheel(UINT message) { return message == WM_MOUSEWHEEL || (wheelMessage && message == wheelMessage); }

static bool isKeyMessage(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSDEADCHAR; }

static bool isButtonMessage(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
         message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP;
}

static bool isButtonDown(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

// Records come from the message the pump is dispatching; one sent straight
// to the window procedure records nothing.
static const MSG *dispatched(HWND window, UINT message) {
  // The number and the window must both match, so a message sent while another is being dispatched
  // does not borrow its time and parameters.
  return currentMessage && currentMessage->hwnd == window && currentMessage->message == message ? currentMessage
                                                                                                  : nullptr;
}

static LRESULT wheel(HWND window, UINT message, WPARAM wParam) {
  // The upper half is signed: 0xFF88 is -120, a turn towards the user.
  int32_t delta = static_cast<int16_t>(HIWORD(wParam));
  if (eventInput()) {
    if (const MSG *m = dispatched(window, message)) {
      HostEventRecord record;
      makeWheelRecord(record, m->time, delta);
      eventRingAdd(&eventRing, record);
    }
  } else {
    // Polling has no wheel, so a turn is entered as an arrow key with only AltBit in the modifier
    // word: a delta of -120 gives the down arrow, 120 the up arrow.
    polling.buttonModifierWord = AltBit;
    pollingKey(pollingKeyDown(&polling, delta < 0 ? VK_DOWN : VK_UP));
  }
  return 1;
}

static LRESULT mouse(HWND window, UINT message, LPARAM lParam) {
  if (isButtonMessage(message)) {
    if (GetFocus() != window) SetFocus(window);
    // The capture keeps moves and the release coming to this window when the pointer leaves it
    // with a button down.
    if (isButtonDown(message)) SetCapture(window);
    else ReleaseCapture();
  }
  if (eventInput()) {
    if (const MSG *m = dispatched(window, message)) recordMouse(*m);
  } else {
    pollPosition(lParam);
    // Moves change only the position; the button word is refreshed on presses and releases.
    if (isButtonMessage(message)) refreshButtons();
  }
  return 1;
}

static KeyMessage keyMessageKind(UINT message) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) return KeyDownMessage;
  if (message == WM_KEYUP || message == WM_SYSKEYUP) return KeyUpMessage;
  return CharacterMessage;
}

static LRESULT key(HWND window, UINT message, WPARAM wParam, bool *useDefault) {
  // While the console window has the focus, keys are left to the default handling and nothing is
  // recorded.
  if (consoleWindow && GetFocus() == consoleWindow) {
    *useDefault = true;
    return 0;
  }
  KeyMessage kind = keyMessageKind(message);
  if (eventInput()) {
    if (const MSG *m = dispatched(window, message)) recordKey(*m, kind);
    if (kind == KeyDownMessage && wParam == F2VirtualKey) hostShowPreferencesMenu();
    // F4 is recorded and also passed on, so that Alt+F4 still closes the window.
    if (kind == KeyDownMessage && wParam == F4VirtualKey) *useDefault = true;
    return 1;
  }
  refreshPollingModifiers(&polling, keyboardModifiers());
  if (kind == KeyDownMessage) {
    // A key that polling does not handle goes to the default handling.
    if (!pollingKey(pollingKeyDown(&polling, static_cast<uint32_t>(wParam)))) *useDefault = true;
  } else if (kind == CharacterMessage) {
    // The interrupt key is passed in at each character, so a change to it takes effect at once.
    pollingKey(pollingCharacter(&polling, static_cast<uint32_t>(wParam), vmInterruptKey()));
  }
  return 1;
}

// Answers false for messages that are not input and leaves the result alone. When it answers true,
// the caller must still look at useDefault, which asks for the default handling.
bool hostInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result,
                      bool *useDefault) {
  *useDefault = false;
  if (isWheel(message)) {
    *result = wheel(window, message, wParam);
  } else if (message == WM_MOUSEMOVE || isButtonMessage(message)) {
    *result = mouse(window, message, lParam);
  } else if (isKeyMessage(message) && message != WM_DEADCHAR && message != WM_SYSDEADCHAR) {
    *result = key(window, message, wParam, useDefault);
  } else {
    return false;
  }
  return true;
}
