// The contract between the portable core (object memory, interpreter,
// primitives, module loader) and the host that runs it. The core calls the
// outside world only through these operations; each host (host/posix,
// host/win32) implements all of them.
//
// Integers are 32-bit. Values that are machine addresses (the heap, module
// handles, function addresses, bitmap bits) are pointer-sized. Text crosses
// as pointer and length without a terminator unless "zero-terminated" is
// said. Operations that can fail answer 0 (or leave their output untouched).
// Everything runs on the interpreter's thread except semaphoreSignalLater
// and hostSignalSemaphoreFromThread.
#ifndef PLOVEX_HOSTINTERFACE_H
#define PLOVEX_HOSTINTERFACE_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define HOST_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define HOST_PRINTF(fmt, args)
#endif

// Packed results hold two 16-bit quantities as (high << 16) | low.
inline uint32_t hostPack(uint32_t high, uint32_t low) { return (high << 16) | (low & 0xFFFF); }

// ---- Heap memory ---------------------------------------------------------

// Reserves as large an address range as can be had and commits the first
// minimumBytes (whole pages). Answers the base address, or 0 after telling
// the user. On hosts with 64-bit pointers the whole range lies below 4 GiB,
// so that an object's address fits an oop.
uintptr_t hostReserveHeap(uint32_t unused, uint32_t minimumBytes);
// Commits at least deltaBytes directly after currentEnd; answers the new
// committed end, or currentEnd unchanged when nothing could be committed.
uintptr_t hostGrowHeap(uintptr_t currentEnd, uint32_t deltaBytes);
// Gives back at most deltaBytes (whole pages) below currentEnd; answers the
// new committed end, or currentEnd unchanged.
uintptr_t hostShrinkHeap(uintptr_t currentEnd, uint32_t deltaBytes);
// How many more bytes hostGrowHeap could still commit, bounded by the
// memory the system has free (plus swap when includeSwap is non-zero).
uint32_t hostAvailableMemory(int32_t includeSwap);

// ---- Image file ----------------------------------------------------------

typedef uint32_t HostImageFile;  // opaque, non-zero; 0 means failure

// mode "rb" opens an existing file for reading, "wb" creates or replaces
// one, "xb" creates one and fails where the name exists, as a link too;
// a mode containing 'a' fails.
HostImageFile hostImageFileOpen(const char *path, const char *mode);
// Truncates the file at the current position, then closes it.
void hostImageFileClose(HostImageFile file);
uint32_t hostImageFilePosition(HostImageFile file);
void hostImageFileSeek(HostImageFile file, uint32_t offset);
// Answer the number of whole elements transferred.
uint32_t hostImageFileRead(void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file);
uint32_t hostImageFileWrite(const void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file);
// Replaces the file at path to by the one at from, in one step once the
// data is on the disk, giving it the permissions of the file it replaces;
// answers 1, or 0 with both files as they were. from must be a plain file.
int32_t hostImageFileRename(const char *from, const char *to);
// Removes the name (a link itself, never its target); 1 or 0.
int32_t hostImageFileRemove(const char *path);
// Answered by the security settings (plugins/SecurityPlugin), the same on
// every host.
int32_t hostCanWriteImage(void);
// Whether the image may take that name: image writing is on, and while
// file access is off the name lies inside the untrusted directory, so that
// a snapshot cannot write where a file primitive could not.
int32_t hostCanRenameImage(const char *name, int32_t length);

// ---- Clocks and waiting --------------------------------------------------

uint32_t hostMillisecondClock(void);         // ms, masked to 30 bits; wraps
uint32_t hostPreciseMillisecondClock(void);  // the same from the finest clock
uint32_t hostLocalSeconds(void);             // local time, seconds since 1 Jan 1901
// Gives up the processor for at most that long; returns early on input or
// a signal from another thread. Answers the time asked for.
int32_t hostRelinquish(int32_t microseconds);
int32_t hostProcessMessages(void);           // answers 1

// ---- Display -------------------------------------------------------------

uint32_t hostScreenSize(void);  // packed (width, height)
int32_t hostScreenDepth(void);  // 0 if unknown
int32_t hostHasDisplayDepth(int32_t depth);  // negative: little-endian pixels
int32_t hostSetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t fullScreen);
void hostSetFullScreen(int32_t fullScreen);
int32_t ioShowDisplayBits(const void *bits, int32_t width, int32_t height, int32_t depth,
                          int32_t left, int32_t right, int32_t top, int32_t bottom);
int32_t hostForceDisplayUpdate(void);
// 16 x 16 cursor from 16 words of form bits (and 16 words of mask).
void hostSetCursor(const uint32_t *bits, const uint32_t *maskBits, int32_t hotX, int32_t hotY);
void hostSetCursorNoMask(const uint32_t *bits, int32_t hotX, int32_t hotY);
// Scales are pixels per inch.
int32_t hostPrintDisplay(const void *bits, int32_t width, int32_t height, int32_t depth,
                         double hScale, double vScale, int32_t landscape);
int32_t hostBeep(void);

// ---- Input ---------------------------------------------------------------

typedef int32_t HostEventRecord[8];

uint32_t hostMousePosition(void);   // packed (x, y)
int32_t hostMouseButtons(void);     // button-and-modifier word
int32_t hostNextKeystroke(void);    // keystroke or -1
int32_t hostPeekKeystroke(void);    // keystroke or -1, not removed
// Copies the oldest queued event into record and removes it; leaves record
// untouched when the queue is empty. Answers 1.
int32_t hostNextEvent(HostEventRecord record);
int32_t hostSetInputSemaphore(int32_t externalSemaphoreIndex);  // 0: polling

// ---- Joysticks -------------------------------------------------------------

// How many joysticks the system reports (0 where it has none).
int32_t hostJoystickCount(void);
// Joystick index (0-based): its X and Y minimum and maximum; 0 on failure.
int32_t hostJoystickRange(int32_t index, int32_t range[4]);
// Its position and buttons now; 0 when it cannot be read (unplugged, say).
int32_t hostJoystickRead(int32_t index, int32_t *x, int32_t *y, int32_t *buttons);

// ---- Dropped files ---------------------------------------------------------

// Makes the main window a drop target: files dropped on it (and, where the
// system has them, pictures, saved as temporary bitmap files) become the
// drop's file list and a drag-and-drop event. 0 when there is no window.
int32_t hostDropTargetStart(void);
// Revokes it and forgets the last drop.
void hostDropTargetStop(void);
int32_t hostDroppedFileCount(void);
// The index-th (1-based) name of the last drop, zero-terminated; null
// outside 1..count.
const char *hostDroppedFileName(int32_t index);
// Records a drag-and-drop event; what a drop target calls.
void hostRecordDragEvent(int32_t kind, int32_t x, int32_t y, int32_t fileCount);

// ---- Clipboard, names and attributes -------------------------------------

int32_t hostClipboardSize(void);
int32_t hostClipboardRead(int32_t count, char *buffer, int32_t startIndex);
void hostClipboardWrite(int32_t count, const char *buffer, int32_t startIndex);
int32_t hostImageNameLength(void);
int32_t hostImageNameRead(char *buffer, int32_t maxLength);
int32_t hostImageNameWrite(const char *name, int32_t length);
int32_t hostVmPathLength(void);
int32_t hostVmPathRead(char *buffer, int32_t maxLength);
int32_t hostAttributeLength(int32_t index);
int32_t hostAttributeRead(int32_t index, char *buffer, int32_t maxLength);
int32_t hostDisablePowerManager(int32_t flag);  // 0: not supported, the primitive fails
int32_t hostPrimitiveHook250(void);
int32_t hostPrimitiveHook251(void);
int32_t hostPrimitiveHook252(void);
int32_t hostPrimitiveHook253(void);

// ---- Modules -------------------------------------------------------------

typedef uintptr_t HostModule;  // opaque, non-zero; 0 means nothing loaded

HostModule hostLoadModule(const char *moduleName);
void *hostFindFunction(const char *functionName, HostModule module);
void hostUnloadModule(HostModule module);
// While the sandbox is on nothing is loaded from disk. Answered by the
// security settings, the same on every host.
bool hostSandboxActive(void);

// ---- Logging, messages and exit ------------------------------------------

// Formatted text (at most 1024 characters) to every log sink: the log file
// when one is configured, the console, standard output.
int32_t hostLog(const char *format, ...) HOST_PRINTF(1, 2);
void hostLogChar(int32_t character);
// Logs "message (code) -- system text" for the system's last error.
void hostLogError(const char *message);
int32_t hostMessageBox(int32_t style, const char *title, const char *format, ...) HOST_PRINTF(3, 4);
// Ends the process normally (status 0); exit handlers run.
[[noreturn]] void hostExit(void);
// Ends the process with the given status; fatal errors use -1.
[[noreturn]] void hostExitWithStatus(int32_t status);

// ---- Browser link ----------------------------------------------------------

// Whether the machine runs inside a browser window ("-browserWindow:").
int32_t hostBrowserEmbedded(void);
// Whether the browser has handed over the pipe requests go to.
int32_t hostBrowserConnected(void);
// Tells the browser of request id (a post when post is non-zero) and writes
// its record: 1 when all of it went, 0 when a write failed, -1 when there
// is no connection yet (nothing is sent; the request waits).
int32_t hostBrowserSend(int32_t id, int32_t post, const uint8_t *record, uint32_t length);

// ---- Signals from other threads ------------------------------------------

// The interpreter's own operation: queue a signal for the semaphore at that
// index of the external objects array. Safe from any thread.
void semaphoreSignalLater(int32_t externalSemaphoreIndex);
// What host worker threads call: queue the signal and wake a waiting
// hostRelinquish.
int32_t hostSignalSemaphoreFromThread(int32_t externalSemaphoreIndex);

#endif
