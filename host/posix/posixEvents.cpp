// Mouse, wheel and keyboard events of the window, turned into event records
// (event input) or into the polled position, buttons and keystrokes, by the
// rules the Windows window uses (host/common/inputevents.h).
#include <string>
#include <vector>

#include "host/common/droppedfiles.h"
#include "host/common/inputevents.h"
#include "host/posix/posixKeys.h"
#include "host/posix/posixWindow.h"
#include "interpreter/vm.h"

static int32_t inputSemaphore = 0;  // 0: polling input
static EventRing eventRing;
static PollingInput polling;
// Kept across events because a motion record also needs the buttons held at that moment, which
// only the press and release events change.
static MouseButtonsDown buttonsDown;

constexpr MouseMapping Mapping = {false, false};
constexpr int32_t WheelNotch = 120;  // a wheel step, as the Windows window counts it

static bool eventInput() { return inputSemaphore != 0; }

static ModifierKeys modifiersOf(uint16_t mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0};
}

// For mouse, text and drop events, whose handlers get no modifier state with the event as the key
// handlers do.
static ModifierKeys currentModifiers() { return modifiersOf(static_cast<uint16_t>(sdl()->SDL_GetModState())); }

static void handlePolling(PollingKeyResult result) {
  if (result == KeyInterrupt) vmRequestInterrupt();
}

// ---- Mouse -------------------------------------------------------------------

static void noteButton(uint8_t button, bool down) {
  if (button == SDL_BUTTON_LEFT) buttonsDown.left = down;
  if (button == SDL_BUTTON_MIDDLE) buttonsDown.middle = down;
  if (button == SDL_BUTTON_RIGHT) buttonsDown.right = down;
}

// With event input each call adds one record to the ring. With polling only the latest position is
// kept, and the buttons and modifiers are refreshed just on a press or release, so plain motion
// leaves that word as it was.
static void mouseAt(uint32_t time, int32_t x, int32_t y, bool buttonChanged) {
  ModifierKeys keys = currentModifiers();
  if (eventInput()) {
    HostEventRecord record;
    makeMouseRecord(record, time, hostPack(static_cast<uint32_t>(y), static_cast<uint32_t>(x)),
                    eventButtons(buttonsDown, keys, Mapping), eventModifiers(keys));
    eventRingAdd(&eventRing, record);
    return;
  }
  polling.mouseX = static_cast<uint16_t>(x);
  polling.mouseY = static_cast<uint16_t>(y);
  if (!buttonChanged) return;
  refreshPollingButtons(&polling, buttonsDown, keys, Mapping);
  refreshPollingModifiers(&polling, keys);
}

// Event input gets the distance in notches of 120, so 2 steps give 240 and -1 gives -120. Polling
// has no wheel, so the turn becomes one up or down key with the Alt bit set, however many steps it
// had.
static void wheel(uint32_t time, int32_t steps) {
  if (steps == 0) return;
  if (eventInput()) {
    HostEventRecord record;
    makeWheelRecord(record, time, steps * WheelNotch);
    eventRingAdd(&eventRing, record);
    return;
  }
  polling.buttonModifierWord = AltBit;
  handlePolling(pollingKeyDown(&polling, virtualKeyOf(steps < 0 ? SDLK_DOWN : SDLK_UP)));
}

// ---- Keyboard ------------------------------------------------------------------

static void recordKey(KeyMessage kind, uint32_t code, uint32_t time, ModifierKeys keys) {
  // One key message can make more than one record; the count returned says how many of the two
  // slots to add.
  HostEventRecord records[2];
  int count = makeKeyboardRecords(records, kind, code, time, keys);
  for (int i = 0; i < count; i++) eventRingAdd(&eventRing, records[i]);
}

static void character(uint32_t code, uint32_t time, ModifierKeys keys) {
  if (eventInput()) return recordKey(CharacterMessage, code, time, keys);
  refreshPollingModifiers(&polling, keys);
  handlePolling(pollingCharacter(&polling, code, vmInterruptKey()));
}

// One press can give two messages, the key-down first and then a character. The character is sent
// from here only for keys that bring no text event; the rest arrive through text(), and sending
// them here too would type them twice.
static void keyDown(const SDL_KeyboardEvent &event) {
  ModifierKeys keys = modifiersOf(event.keysym.mod);
  uint32_t virtualKey = virtualKeyOf(event.keysym.sym);
  if (virtualKey != 0) {
    if (eventInput()) {
      recordKey(KeyDownMessage, virtualKey, event.timestamp, keys);
    } else {
      refreshPollingModifiers(&polling, keys);
      handlePolling(pollingKeyDown(&polling, virtualKey));
    }
  }
  int32_t typed = characterWithoutText(event.keysym.sym, keys.control);
  if (typed >= 0) character(static_cast<uint32_t>(typed), event.timestamp, keys);
}

// A release is recorded only for event input. Polling just refreshes the modifiers, and does so
// even for a key with no virtual key code, so that a released modifier does not stay set.
static void keyUp(const SDL_KeyboardEvent &event) {
  uint32_t virtualKey = virtualKeyOf(event.keysym.sym);
  if (virtualKey != 0 && eventInput()) recordKey(KeyUpMessage, virtualKey, event.timestamp, modifiersOf(event.keysym.mod));
  if (!eventInput()) refreshPollingModifiers(&polling, modifiersOf(event.keysym.mod));
}

// Text arrives as UTF-8; each character of Latin-1 is one character message,
// anything beyond has no code in the image and is dropped.
static void text(const SDL_TextInputEvent &event) {
  ModifierKeys keys = currentModifiers();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(event.text);
  while (*p) {
    uint32_t code = *p++;
    if (code >= 0x80) {
      int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
      code &= 0x3F >> more;
      // The text's closing 0 is no continuation byte, so a sequence cut short stops here and never
      // reads past the end. C3 A9 gives 0xE9 and is sent; E2 82 AC gives 0x20AC and is dropped
      // below.
      for (; more > 0 && (*p & 0xC0) == 0x80; more--) code = (code << 6) | (*p++ & 0x3F);
      if (more > 0 || code > 0xFF) continue;
    }
    character(code, event.timestamp, keys);
  }
}

// ---- Dropped files -----------------------------------------------------------

// The system hands a drop over a file at a time between its begin and its
// end; the list the image sees changes once, at the end.
static bool dropTarget = false;
static std::vector<std::string> dropping;

int32_t hostDropTargetStart(void) {
  dropTarget = true;
  return 1;
}

// Forgets both the drop still being gathered and the list the image already sees.
void hostDropTargetStop(void) {
  dropTarget = false;
  dropping.clear();
  droppedFilesClear();
}

void hostRecordDragEvent(int32_t kind, int32_t x, int32_t y, int32_t fileCount) {
  HostEventRecord record;
  makeDragRecord(record, hostPreciseMillisecondClock(), static_cast<DragKind>(kind), x, y,
                 eventModifiers(currentModifiers()), fileCount);
  eventRingAdd(&eventRing, record);
}

// Files are gathered whether or not the image accepts drops; only at the end is dropTarget asked,
// and an empty drop, such as one of text alone, is not reported.
static void drop(const SDL_DropEvent &event) {
  if (event.type == SDL_DROPBEGIN) dropping.clear();
  if (event.type == SDL_DROPFILE && event.file) dropping.push_back(event.file);
  // SDL leaves the string to the receiver, so it is freed for every kind of drop event, after
  // push_back has made its own copy.
  if (event.file) sdl()->SDL_free(event.file);
  if (event.type != SDL_DROPCOMPLETE || !dropTarget) return;
  if (dropping.empty()) return;
  // Counted before the list is moved away; the clear() after the move then brings the vector back
  // to a known empty state.
  int32_t count = static_cast<int32_t>(dropping.size());
  droppedFilesReplace(std::move(dropping));
  dropping.clear();
  int x = 0, y = 0;
  // The drop event carries no position, so the mouse is asked where it is now.
  sdl()->SDL_GetMouseState(&x, &y);
  hostRecordDragEvent(DragDrop, x, y, count);
}

// Answers true when the event was one of input and has been dealt with, false to leave it to the
// caller.
bool hostInputEvent(const SDL_Event &event) {
  switch (event.type) {
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      drop(event.drop);
      return true;
    case SDL_MOUSEMOTION:
      mouseAt(event.motion.timestamp, event.motion.x, event.motion.y, false);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // The button state must change before mouseAt reads it, or the record of a press would still
      // show the button up.
      noteButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      mouseAt(event.button.timestamp, event.button.x, event.button.y, true);
      return true;
    case SDL_MOUSEWHEEL:
      // A flipped wheel reports its steps with the sign reversed; negating them gives both
      // settings the same direction.
      wheel(event.wheel.timestamp, event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y);
      return true;
    case SDL_KEYDOWN:
      keyDown(event.key);
      return true;
    case SDL_KEYUP:
      keyUp(event.key);
      return true;
    case SDL_TEXTINPUT:
      text(event.text);
      return true;
    default:
      return false;
  }
}

// ---- The image's side ------------------------------------------------------------

int32_t hostNextEvent(HostEventRecord record) {
  // The window's messages are processed only when the ring has run dry, so events already waiting
  // are handed out first, in their order.
  if (eventRingEmpty(eventRing)) hostProcessMessages();
  eventRingTake(&eventRing, record);
  return 1;
}

int32_t hostSetInputSemaphore(int32_t externalSemaphoreIndex) {
  // This one value also chooses the mode: any index but 0 sends later events to the ring, 0 to the
  // polled state. What either already holds is left alone.
  inputSemaphore = externalSemaphoreIndex;
  return 1;
}

int32_t hostMouseButtons(void) {
  // Polled state changes only while window messages are processed, so each polling call does that
  // first; without it an image that only polls would keep seeing old values.
  hostProcessMessages();
  return polling.buttonModifierWord;
}

uint32_t hostMousePosition(void) {
  hostProcessMessages();
  return hostPack(polling.mouseX, polling.mouseY);
}

int32_t hostNextKeystroke(void) {
  hostProcessMessages();
  return pollingTakeKey(&polling, true);
}

int32_t hostPeekKeystroke(void) {
  hostProcessMessages();
  // The same call as in hostNextKeystroke but with the flag false, so that the key stays for the
  // next one to take.
  return pollingTakeKey(&polling, false);
}
