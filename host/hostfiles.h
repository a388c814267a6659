// Files and directories for the file module. Paths are zero-terminated
// and passed through untranslated; the module has already checked their
// length and refused embedded zero bytes. Sizes and positions are 64-bit
// here; the module decides what the image may see.
#ifndef PLOVEX_HOSTFILES_H
#define PLOVEX_HOSTFILES_H

#include <cstdint>

typedef uintptr_t HostFile;  // opaque, non-zero; 0 means failure
typedef uintptr_t HostDirectorySearch;  // opaque, non-zero; 0 means none

// ---- Open files ----------------------------------------------------------

// Writable: read and write, created when missing, contents kept. Otherwise
// read only and the file must exist. Directories do not open. The position
// starts at 0.
HostFile hostFileOpen(const char *path, int32_t writable);
int32_t hostFileClose(HostFile file);  // 1, or 0
// Bytes transferred, or -1 on an error. A read answering 0 is the end.
int64_t hostFileRead(HostFile file, void *buffer, uint64_t bytes);
int64_t hostFileWrite(HostFile file, const void *buffer, uint64_t bytes);
int32_t hostFileSeek(HostFile file, uint64_t position);  // absolute; 1 or 0
int64_t hostFilePosition(HostFile file);  // -1 on an error
int64_t hostFileSize(HostFile file);      // -1 on an error
// Sets the end of the file; the position is left where it was.
int32_t hostFileTruncate(HostFile file, uint64_t size);
int32_t hostFileFlush(HostFile file);  // the data reaches the disk; 1 or 0

// The process's standard input (0), output (1) and error (2), or 0 for
// any other number. They are never closed through hostFileClose.
HostFile hostStandardStream(int32_t which);
// 1 when that standard stream is a terminal (a console), else 0.
int32_t hostStandardStreamIsTerminal(int32_t which);

// ---- Names ---------------------------------------------------------------

int32_t hostFileDelete(const char *path);  // files only; 1 or 0
// Moves a file or directory; fails rather than replace an existing name.
int32_t hostFileRename(const char *from, const char *to);
int32_t hostDirectoryCreate(const char *path);  // one level; 1 or 0
int32_t hostDirectoryDelete(const char *path);  // empty directories only
char hostPathSeparator(void);
// Writes path made absolute (not normalised) and zero-terminated into out;
// answers its length, or 0 when it does not fit capacity.
uint32_t hostAbsolutePath(const char *path, char *out, uint32_t capacity);

// ---- Names beneath a directory -------------------------------------------

// The same operations on a name the sandbox checked: root is a canonical
// directory, relative the rest of the name below it ('/'-separated, "" for
// root itself). The name is walked one component at a time from root's
// handle, and none of its components may be a link (nor ".." or "."), so
// that what is used is what was checked however the tree changes meanwhile.
HostFile hostFileOpenBeneath(const char *root, const char *relative, int32_t writable);
int32_t hostFileDeleteBeneath(const char *root, const char *relative);
int32_t hostFileRenameBeneath(const char *root, const char *from, const char *to);
int32_t hostDirectoryCreateBeneath(const char *root, const char *relative);
int32_t hostDirectoryDeleteBeneath(const char *root, const char *relative);
int32_t hostDirectoryOpenBeneath(const char *root, const char *relative, HostDirectorySearch *search);

// ---- Directory searches --------------------------------------------------

constexpr uint32_t HostEntryNameCapacity = 260;  // with the terminator

struct HostLocalTime {
  int32_t year, month, day, hour, minute, second;  // month 1-12; all 0: unknown
};

struct HostDirectoryEntry {
  char name[HostEntryNameCapacity];  // zero-terminated, without the directory
  uint32_t nameLength;
  HostLocalTime created;  // the status change time where no birth time is kept
  HostLocalTime modified;
  int32_t isDirectory;
  uint64_t size;  // 0 for directories
};

enum HostSearchStatus : int32_t { HostSearchOpened = 0, HostSearchEmpty = 1, HostSearchBadPath = 2 };

// Starts a search of a directory; "" is the host's top level (the drives,
// or the root). Answers the status and, when opened, the search.
int32_t hostDirectoryOpen(const char *path, HostDirectorySearch *search);
// The next entry, "." and ".." left out, and names that do not fit skipped;
// answers 1, or 0 at the end.
int32_t hostDirectoryNext(HostDirectorySearch search, HostDirectoryEntry *entry);
void hostDirectoryClose(HostDirectorySearch search);

#endif
