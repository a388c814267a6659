// Files and directories for the file module. A file is named by its system
// handle; the module keeps it in its own table, never in the image.
#include <windows.h>

#include <cstring>
#include <string>

#include "host/common/hosttext.h"
#include "host/hostfiles.h"
#include "host/win32/pvWin32PathRules.h"

namespace {

// Wraps the system's calls for files, standard streams, names and directory searches in plain
// functions that answer a number or a search code. A file travels as a HostFile: fileOf makes it
// from a system handle, handleOf turns it back, and 0 stands for no file. A search starts in
// hostDirectoryOpen, which allocates a Search; hostDirectoryNext advances it through nextDrive or
// fillEntry, and hostDirectoryClose must be called to free it. The order of StandardHandles gives
// the stream numbers 0, 1 and 2.
constexpr DWORD StandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

HANDLE handleOf(HostFile file) { return file == 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(file); }
HostFile fileOf(HANDLE handle) {
  // Both failure values become 0, because CreateFileA reports INVALID_HANDLE_VALUE while
  // GetStdHandle answers null when the process has no such stream.
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? 0 : reinterpret_cast<HostFile>(handle);
}

bool isStandardHandle(HANDLE handle) {
  // The handles are asked for anew, since SetStdHandle can change them while the program runs.
  for (DWORD which : StandardHandles)
    if (GetStdHandle(which) == handle) return true;
  return false;
}

// One call moves at most this much; larger transfers loop.
constexpr uint64_t LargestTransfer = 1u << 30;

HostLocalTime localTimeOf(const FILETIME &time) {
  FILETIME local;
  SYSTEMTIME parts;
  // A time that cannot be converted gives an empty record, so one odd date does not cost the
  // caller the directory entry.
  if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &parts)) return HostLocalTime{};
  return HostLocalTime{parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute, parts.wSecond};
}

}  // namespace

HostFile hostFileOpen(const char *path, int32_t writable) {
  if (!path || !*path) return 0;
  // Opening for writing creates a missing file and keeps the contents of an existing one; other
  // openers may then read but not write. Opening for reading needs an existing file and tolerates
  // a writer.
  HANDLE handle = writable ? CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)
                           : CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return fileOf(handle);
}

int32_t hostFileClose(HostFile file) {
  HANDLE handle = handleOf(file);
  // Standard streams belong to the whole process, so a request to close one is refused with 0.
  if (handle == INVALID_HANDLE_VALUE || isStandardHandle(handle)) return 0;
  return CloseHandle(handle) ? 1 : 0;
}

// Disk files are read until the amount or the end; a pipe or console
// answers what one read brings, so that its reader is not kept waiting.
int64_t hostFileRead(HostFile file, void *buffer, uint64_t bytes) {
  HANDLE handle = handleOf(file);
  if (handle == INVALID_HANDLE_VALUE || (!buffer && bytes)) return -1;
  bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  uint64_t done = 0;
  while (done < bytes) {
    // The cap keeps the amount within a DWORD. A disk read of 2.5 GiB asks for 1 GiB, 1 GiB and
    // then 0.5 GiB.
    DWORD ask = static_cast<DWORD>(bytes - done < LargestTransfer ? bytes - done : LargestTransfer);
    DWORD got = 0;
    if (!ReadFile(handle, static_cast<char *>(buffer) + done, ask, &got, nullptr)) {
      // A pipe whose writer has gone is at its end.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      // Bytes already read are reported rather than lost; -1 means that nothing arrived before the
      // failure.
      return done ? static_cast<int64_t>(done) : -1;
    }
    done += got;
    // A successful read of no bytes is the end of a disk file.
    if (got == 0 || !disk) break;
  }
  return static_cast<int64_t>(done);
}

int64_t hostFileWrite(HostFile file, const void *buffer, uint64_t bytes) {
  HANDLE handle = handleOf(file);
  if (handle == INVALID_HANDLE_VALUE || (!buffer && bytes)) return -1;
  uint64_t done = 0;
  while (done < bytes) {
    DWORD ask = static_cast<DWORD>(bytes - done < LargestTransfer ? bytes - done : LargestTransfer);
    DWORD put = 0;
    // A failure ends the loop with the count so far, so the caller must compare it with the amount
    // asked for. Unlike a read, a first write that fails answers 0, not -1.
    if (!WriteFile(handle, static_cast<const char *>(buffer) + done, ask, &put, nullptr) || put == 0) break;
    done += put;
  }
  return static_cast<int64_t>(done);
}

int32_t hostFileSeek(HostFile file, uint64_t position) {
  HANDLE handle = handleOf(file);
  // A larger position would turn negative in the signed QuadPart below.
  if (handle == INVALID_HANDLE_VALUE || position > static_cast<uint64_t>(INT64_MAX)) return 0;
  LARGE_INTEGER target;
  target.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(handle, target, nullptr, FILE_BEGIN) ? 1 : 0;
}

int64_t hostFilePosition(HostFile file) {
  HANDLE handle = handleOf(file);
  LARGE_INTEGER zero{}, position{};
  // Moving by zero from the current place changes nothing and reports where the file stands.
  if (handle == INVALID_HANDLE_VALUE || !SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

int64_t hostFileSize(HostFile file) {
  HANDLE handle = handleOf(file);
  LARGE_INTEGER size{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

int32_t hostFileTruncate(HostFile file, uint64_t size) {
  // SetEndOfFile cuts at the file position, so the position is saved, moved and put back. With 100
  // bytes, position 80 and size 50, the file ends at 50 and the position is 80 again, past the
  // end. A size above the present one extends the file.
  int64_t position = hostFilePosition(file);
  if (position < 0 || !hostFileSeek(file, size)) return 0;
  bool ok = SetEndOfFile(handleOf(file)) != 0;
  hostFileSeek(file, static_cast<uint64_t>(position));
  return ok ? 1 : 0;
}

int32_t hostFileFlush(HostFile file) {
  HANDLE handle = handleOf(file);
  return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) ? 1 : 0;
}

void hostDropInvalidStandardHandles() {
  for (DWORD which : StandardHandles) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    // GetFileType answers FILE_TYPE_UNKNOWN both for a failure and for a valid handle of unknown
    // type. Only the last error tells them apart, so an older error must be cleared first.
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) SetStdHandle(which, nullptr);
  }
}

HostFile hostStandardStream(int32_t which) {
  if (which < 0 || which > 2) return 0;
  // A stream dropped by hostDropInvalidStandardHandles is null here and so answers 0.
  return fileOf(GetStdHandle(StandardHandles[which]));
}

int32_t hostStandardStreamIsTerminal(int32_t which) {
  if (which < 0 || which > 2) return 0;
  return GetFileType(GetStdHandle(StandardHandles[which])) == FILE_TYPE_CHAR ? 1 : 0;
}

// ---- Names ---------------------------------------------------------------

int32_t hostFileDelete(const char *path) {
  if (!path) return 0;
  DWORD attributes = GetFileAttributesA(path);
  // Directories are refused here; hostDirectoryDelete is the way to remove one.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  return DeleteFileA(path) ? 1 : 0;
}

int32_t hostFileRename(const char *from, const char *to) {
  return from && to && MoveFileExA(from, to, 0) ? 1 : 0;  // no flag: an existing name is not replaced
}

int32_t hostDirectoryCreate(const char *path) { return path && CreateDirectoryA(path, nullptr) ? 1 : 0; }
int32_t hostDirectoryDelete(const char *path) { return path && RemoveDirectoryA(path) ? 1 : 0; }
char hostPathSeparator(void) { return '\\'; }

uint32_t hostAbsolutePath(const char *path, char *out, uint32_t capacity) {
  if (!path || !out || capacity == 0 || !*path) return 0;
  DWORD length = GetFullPathNameA(path, capacity, out, nullptr);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed, terminator included. C:\a\b has 6 characters: capacity 7 answers 6, while capacity 6
  // makes the call return 7 and the answer 0.
  return length > 0 && length < capacity ? length : 0;
}

// ---- Directory searches --------------------------------------------------

namespace {

// One search of either kind. With drives set, only driveIndex moves and find stays invalid;
// otherwise find and pending carry the state between calls.
struct Search {
  bool drives;      // the top level: the drive letters
  uint32_t driveIndex;
  HANDLE find;      // a directory: the system's search
  bool havePending; // the entry the search started with is still to be given
  WIN32_FIND_DATAA pending;
};

bool nextDrive(Search &search, HostDirectoryEntry *entry) {
  DWORD mask = GetLogicalDrives();
  while (search.driveIndex < 26) {
    // The index moves on before the test, so the next call resumes after the drive just given. A
    // mask of 12 has bits 2 and 3 set: A and B are passed over, then C: and D: are given by two
    // calls.
    uint32_t index = search.driveIndex++;
    if (!(mask & (1u << index))) continue;
    *entry = HostDirectoryEntry{};
    entry->name[0] = static_cast<char>('A' + index);
    entry->name[1] = ':';
    entry->nameLength = 2;
    entry->isDirectory = 1;
    return true;
  }
  return false;
}

bool fillEntry(const WIN32_FIND_DATAA &found, HostDirectoryEntry *entry) {
  size_t length = std::strlen(found.cFileName);
  // A name needs room for its terminator too; one that does not fit is refused whole, and
  // hostDirectoryNext passes over it.
  if (length >= HostEntryNameCapacity) return false;
  *entry = HostDirectoryEntry{};
  std::memcpy(entry->name, found.cFileName, length + 1);
  entry->nameLength = static_cast<uint32_t>(length);
  entry->created = localTimeOf(found.ftCreationTime);
  entry->modified = localTimeOf(found.ftLastWriteTime);
  entry->isDirectory = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? 1 : 0;
  // The size comes in two halves: high 1 and low 5 make 4294967301.
  entry->size = entry->isDirectory ? 0 : (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  return true;
}

}  // namespace

int32_t hostDirectoryOpen(const char *path, HostDirectorySearch *search) {
  if (!path || !search) return HostSearchBadPath;
  // The empty path stands for the level above the drives. It must be handled before pattern.back()
  // below, which needs a character.
  if (!*path) {
    *search = reinterpret_cast<HostDirectorySearch>(new Search{true, 0, INVALID_HANDLE_VALUE, false, {}});
    return HostSearchOpened;
  }
  std::string pattern = path;
  if (!isPathSeparator(pattern.back())) pattern += '\\';
  pattern += '*';
  if (!fitsPathBuffer(pattern)) return HostSearchBadPath;
  Search *open = new Search{false, 0, INVALID_HANDLE_VALUE, true, {}};
  // This call already delivers the first entry, which is why havePending starts as true.
  open->find = FindFirstFileA(pattern.c_str(), &open->pending);
  if (open->find == INVALID_HANDLE_VALUE) {
    // The error is read before the delete, which could change it.
    DWORD error = GetLastError();
    delete open;
    // A drive's root has no dot entries, so an empty one finds no file at all and counts as empty,
    // not as a bad path. In either case the caller's search is left unset.
    return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND ? HostSearchEmpty : HostSearchBadPath;
  }
  *search = reinterpret_cast<HostDirectorySearch>(open);
  return HostSearchOpened;
}

int32_t hostDirectoryNext(HostDirectorySearch search, HostDirectoryEntry *entry) {
  Search *open = reinterpret_cast<Search *>(search);
  if (!open || !entry) return 0;
  if (open->drives) return nextDrive(*open, entry) ? 1 : 0;
  for (;;) {
    // The pending entry is used before the system is asked for another. The answer 0 covers both
    // the end and a failed call.
    if (!open->havePending && !FindNextFileA(open->find, &open->pending)) return 0;
    open->havePending = false;
    if (isDotEntry(open->pending.cFileName)) continue;
    if (fillEntry(open->pending, entry)) return 1;
  }
}

void hostDirectoryClose(HostDirectorySearch search) {
  Search *open = reinterpret_cast<Search *>(search);
  if (!open) return;
  // A drive search holds no system handle to close.
  if (open->find != INVALID_HANDLE_VALUE) FindClose(open->find);
  delete open;
}
