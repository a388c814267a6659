// Image files for the object memory's loader and snapshot writer. A handle
// is an index into a small table plus one, so a stale or forged handle is
// refused instead of being used.
#include <windows.h>

#include <cstring>

#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"

namespace {

struct OpenImageFile {
  HANDLE handle;  // nullptr: free
  bool writable;
};

constexpr uint32_t MaxImageFiles = 16;
OpenImageFile openFiles[MaxImageFiles];

OpenImageFile *entryFor(HostImageFile file) {
  if (file == 0 || file > MaxImageFiles) return nullptr;
  OpenImageFile *entry = &openFiles[file - 1];
  return entry->handle ? entry : nullptr;
}

HANDLE openHandle(const char *path, bool writable) {
  if (writable)
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint64_t positionOf(HANDLE handle) {
  LARGE_INTEGER zero{}, position{};
  return SetFilePointerEx(handle, zero, &position, FILE_CURRENT) ? static_cast<uint64_t>(position.QuadPart) : 0;
}

bool seekTo(HANDLE handle, uint64_t offset) {
  LARGE_INTEGER target;
  target.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, target, nullptr, FILE_BEGIN) != 0;
}

// Reads until the amount or the end.
uint32_t readFully(HANDLE handle, void *buffer, uint32_t bytes) {
  uint32_t done = 0;
  while (done < bytes) {
    DWORD got = 0;
    if (!ReadFile(handle, static_cast<char *>(buffer) + done, bytes - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

// 0 when the byte count does not fit 32 bits.
uint32_t transferBytes(uint32_t elementSize, uint32_t count) {
  uint64_t bytes = static_cast<uint64_t>(elementSize) * count;
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace

// A mode with 'a' is refused; 'w' creates a new empty file.
HostImageFile hostImageFileOpen(const char *path, const char *mode) {
  if (!path || !mode || std::strchr(mode, 'a') || !fitsPathBuffer(path)) return 0;
  bool writable = std::strchr(mode, 'w') != nullptr;
  for (uint32_t index = 0; index < MaxImageFiles; index++) {
    if (openFiles[index].handle) continue;
    HANDLE handle = openHandle(path, writable);
    if (handle == INVALID_HANDLE_VALUE) return 0;
    openFiles[index] = OpenImageFile{handle, writable};
    return index + 1;
  }
  return 0;
}

void hostImageFileClose(HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry) return;
  if (entry->writable) SetEndOfFile(entry->handle);
  CloseHandle(entry->handle);
  *entry = OpenImageFile{};
}

uint32_t hostImageFilePosition(HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  return entry ? static_cast<uint32_t>(positionOf(entry->handle)) : 0;
}

void hostImageFileSeek(HostImageFile file, uint32_t offset) {
  OpenImageFile *entry = entryFor(file);
  if (entry) seekTo(entry->handle, offset);
}

// A short read asks whether to try again (Retry) or to stop; Ignore takes
// the short count as it is. Nobody to ask means stop.
uint32_t hostImageFileRead(void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry || !buffer || elementSize == 0) return 0;
  uint32_t bytes = transferBytes(elementSize, count);
  uint64_t start = positionOf(entry->handle);
  uint32_t got = readFully(entry->handle, buffer, bytes);
  while (got < bytes) {
    int32_t answer = hostMessageBox(MB_ABORTRETRYIGNORE | MB_ICONWARNING, "Plovex Warning",
                                    "Image file read problem (%u out of %u bytes read)", got, bytes);
    if (answer != IDRETRY || !seekTo(entry->handle, start)) break;
    got = readFully(entry->handle, buffer, bytes);
  }
  return got / elementSize;
}

uint32_t hostImageFileWrite(const void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = entryFor(file);
  if (!entry || !entry->writable || !buffer || elementSize == 0) return 0;
  uint32_t bytes = transferBytes(elementSize, count);
  uint32_t done = 0;
  while (done < bytes) {
    DWORD put = 0;
    if (!WriteFile(entry->handle, static_cast<const char *>(buffer) + done, bytes - done, &put, nullptr) || put == 0)
      break;
    done += put;
  }
  return done / elementSize;
}

// The data goes to the disk before the name moves, so that a crash leaves
// either the old file or the whole new one.
int32_t hostImageFileRename(const char *from, const char *to) {
  if (!from || !to || !fitsPathBuffer(from) || !fitsPathBuffer(to)) return 0;
  HANDLE handle = CreateFileA(from, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  bool synced = FlushFileBuffers(handle) != 0;
  CloseHandle(handle);
  return synced && MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}
