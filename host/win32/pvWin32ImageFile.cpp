// Image files for the object memory's loader and snapshot writer, on file
// handles kept in the shared table (host/common/imagefiletable.h).
#include <windows.h>

#include <cstring>

#include "host/common/imagefiletable.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"

namespace {

// Opens, reads, writes, renames and removes image files through Win32 file handles. A successful
// open stores the handle in the shared table and answers a nonzero number, by which the later
// calls find it; for a number without an entry, close and seek do nothing and position, read and
// write answer 0. The file position lives in the handle, so seeks, reads and writes act in
// sequence on it. Renaming and removing work on paths, outside the table.
HANDLE handleOf(const OpenImageFile *entry) { return static_cast<HANDLE>(entry->stream); }

// CREATE_NEW fails on any name already there, a link included.
HANDLE openHandle(const char *path, ImageFileMode mode) {
  // A reader lets others write the file meanwhile; a handle opened for writing shares reading
  // only, so a second writer is refused.
  if (mode == ImageFileRead)
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD disposition = mode == ImageFileCreateNew ? CREATE_NEW : CREATE_ALWAYS;
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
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
    // A successful read of 0 bytes is the end of the file; without that test the loop would never
    // finish there.
    if (!ReadFile(handle, static_cast<char *>(buffer) + done, bytes - done, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

HostImageFile hostImageFileOpen(const char *path, const char *mode) {
  ImageFileMode how;
  // Room in the table is checked before opening, since opening for writing may already create or
  // empty the file.
  if (!path || !imageFileMode(mode, &how) || !fitsPathBuffer(path) || !imageFileTableHasRoom()) return 0;
  HANDLE handle = openHandle(path, how);
  return handle == INVALID_HANDLE_VALUE ? 0 : imageFileAdd(handle, how != ImageFileRead);
}

void hostImageFileClose(HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry) return;
  // The file is made to end at the current position, so a writer that has gone back, say to a
  // header at 0, must seek to the end of its data before closing.
  if (entry->writable) SetEndOfFile(handleOf(entry));
  CloseHandle(handleOf(entry));
  imageFileRemove(file);
}

uint32_t hostImageFilePosition(HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  return entry ? static_cast<uint32_t>(positionOf(handleOf(entry))) : 0;
}

void hostImageFileSeek(HostImageFile file, uint32_t offset) {
  OpenImageFile *entry = imageFileEntry(file);
  if (entry) seekTo(handleOf(entry), offset);
}

// A short read asks whether to try again (Retry) or to stop; Ignore takes
// the short count as it is. Nobody to ask means stop.
uint32_t hostImageFileRead(void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry || !buffer || elementSize == 0) return 0;
  uint32_t bytes = static_cast<uint32_t>(imageTransferBytes(elementSize, count));
  uint64_t start = positionOf(handleOf(entry));
  uint32_t got = readFully(handleOf(entry), buffer, bytes);
  while (got < bytes) {
    int32_t answer = hostMessageBox(MB_ABORTRETRYIGNORE | MB_ICONWARNING, "Plovex Warning",
                                    "Image file read problem (%u out of %u bytes read)", got, bytes);
    // Each retry returns to where the read began and fills the buffer again from its start. Abort
    // and Ignore both leave with the short count.
    if (answer != IDRETRY || !seekTo(handleOf(entry), start)) break;
    got = readFully(handleOf(entry), buffer, bytes);
  }
  // Only whole elements count: 38 of 40 bytes, at 4 bytes an element, answers 9.
  return got / elementSize;
}

uint32_t hostImageFileWrite(const void *buffer, uint32_t elementSize, uint32_t count, HostImageFile file) {
  OpenImageFile *entry = imageFileEntry(file);
  if (!entry || !entry->writable || !buffer || elementSize == 0) return 0;
  uint32_t bytes = static_cast<uint32_t>(imageTransferBytes(elementSize, count));
  uint32_t done = 0;
  while (done < bytes) {
    DWORD put = 0;
    if (!WriteFile(handleOf(entry), static_cast<const char *>(buffer) + done, bytes - done, &put, nullptr) || put == 0)
      break;
    done += put;
  }
  return done / elementSize;
}

// The data goes to the disk before the name moves, so that a crash leaves
// either the old file or the whole new one.
int32_t hostImageFileRename(const char *from, const char *to) {
  if (!from || !to || !fitsPathBuffer(from) || !fitsPathBuffer(to)) return 0;
  // The reparse flag opens a link itself and not its target, so that the attribute test can refuse
  // it; FlushFileBuffers needs the write access.
  HANDLE handle = CreateFileA(from, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION information;
  bool plain = GetFileInformationByHandle(handle, &information) &&
               !(information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  bool synced = plain && FlushFileBuffers(handle) != 0;
  // Closed before the move, because a handle opened without FILE_SHARE_DELETE would make the
  // rename fail.
  CloseHandle(handle);
  return synced && MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int32_t hostImageFileRemove(const char *path) { return path && fitsPathBuffer(path) && DeleteFileA(path) ? 1 : 0; }
