// Files and directories for the file module, on descriptors. A handle is
// the descriptor plus one, so 0 stays free for failure.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/common/hosttext.h"
#include "host/hostfiles.h"
#include "host/posix/posixFiles.h"
#include "interpreter/vm.h"

namespace {

constexpr int StandardStreamCount = 3;

// Undoes handleOf: handle 1 is descriptor 0. Handle 0 and values too large for a descriptor give
// -1, which the callers test for before any system call.
int descriptorOf(HostFile file) {
  return file == 0 || file > static_cast<HostFile>(INT_MAX) ? -1 : static_cast<int>(file - 1);
}
HostFile handleOf(int descriptor) { return static_cast<HostFile>(descriptor) + 1; }

// A descriptor whose status cannot be read counts as a stream, so hostFileRead tries it once and
// does not loop.
bool isRegular(int descriptor) {
  struct stat status;
  return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

// One call moves at most this much; larger transfers loop.
constexpr uint64_t LargestTransfer = 1u << 30;

HostLocalTime localTimeOf(time_t seconds) {
  struct tm parts;
  if (!localtime_r(&seconds, &parts)) return HostLocalTime{};
  return HostLocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                       parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

struct Search {
  DIR *directory;
};

// Entries are looked at from the directory's own descriptor, so that they
// are those of the directory opened, whatever its name now leads to.
bool fillEntry(const Search &search, const char *name, HostDirectoryEntry *entry) {
  size_t length = std::strlen(name);
  // The name must fit with its closing 0; a longer one is refused, not cut, since a cut name would
  // lead to no file or to another one.
  if (length >= HostEntryNameCapacity) return false;
  struct stat status;
  // A symbolic link is described as itself, so a link to a directory is not marked as a directory.
  if (fstatat(dirfd(search.directory), name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *entry = HostDirectoryEntry{};
  std::memcpy(entry->name, name, length + 1);
  entry->nameLength = static_cast<uint32_t>(length);
  // The status has no creation time in POSIX; st_ctime is the time of the last status change.
  entry->created = localTimeOf(status.st_ctime);
  entry->modified = localTimeOf(status.st_mtime);
  entry->isDirectory = S_ISDIR(status.st_mode) ? 1 : 0;
  entry->size = entry->isDirectory || status.st_size < 0 ? 0 : static_cast<uint64_t>(status.st_size);
  return true;
}

}  // namespace

// Opening for writing creates a missing file but keeps the content of an existing one, as there is
// no O_TRUNC. O_CLOEXEC keeps the descriptor out of programs started later.
int fileOpenFlags(int32_t writable) { return (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC; }

HostFile fileFromDescriptor(int descriptor) {
  if (descriptor < 0) return 0;
  struct stat status;
  // open() succeeds on a directory when only reading is asked, so directories have to be turned
  // away here.
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(descriptor);
    return 0;
  }
  return handleOf(descriptor);
}

int32_t searchFromDescriptor(int descriptor, HostDirectorySearch *search) {
  // On success the stream owns the descriptor and closedir will close it; only when fdopendir
  // fails must it be closed here.
  DIR *directory = descriptor < 0 ? nullptr : fdopendir(descriptor);
  if (!directory) {
    if (descriptor >= 0) close(descriptor);
    return HostSearchBadPath;
  }
  *search = reinterpret_cast<HostDirectorySearch>(new Search{directory});
  return HostSearchOpened;
}

HostFile hostFileOpen(const char *path, int32_t writable) {
  if (!path || !*path) return 0;
  int descriptor;
  // A signal can interrupt open() before it is done; only that failure is tried again. The mode
  // 0666 is narrowed by the process's umask.
  do descriptor = open(path, fileOpenFlags(writable), 0666);
  while (descriptor < 0 && errno == EINTR);
  return fileFromDescriptor(descriptor);
}

int32_t hostFileClose(HostFile file) {
  int descriptor = descriptorOf(file);
  // Refuses the standard streams, handles 1 to 3, which the whole process shares, and with the
  // same test the -1 of a bad handle.
  if (descriptor < StandardStreamCount) return 0;
  return close(descriptor) == 0 ? 1 : 0;
}

// Regular files are read until the amount or the end; a stream answers
// what one read brings, so that a reader of a terminal is not kept waiting.
// A read that Ctrl-C cuts short fails when it has nothing: the image then
// hears of the interrupt while it still waits there.
int64_t hostFileRead(HostFile file, void *buffer, uint64_t bytes) {
  int descriptor = descriptorOf(file);
  if (descriptor < 0 || (!buffer && bytes)) return -1;
  bool regular = isRegular(descriptor);
  uint64_t done = 0;
  while (done < bytes) {
    uint64_t ask = bytes - done < LargestTransfer ? bytes - done : LargestTransfer;
    ssize_t got = read(descriptor, static_cast<char *>(buffer) + done, static_cast<size_t>(ask));
    // An interrupted read starts again unless the interrupt is one the image should hear of; then
    // it falls through to the next line.
    if (got < 0 && errno == EINTR && !vmInterruptRequested()) continue;
    // Bytes already read are not lost to a later error: their count is returned, and -1 only when
    // there are none.
    if (got < 0) return done ? static_cast<int64_t>(done) : -1;
    done += static_cast<uint64_t>(got);
    if (got == 0 || !regular) break;
  }
  return static_cast<int64_t>(done);
}

// Answers -1 only for a bad handle or buffer. A failing write ends the loop, and the caller sees
// it as a count below the bytes asked, possibly 0.
int64_t hostFileWrite(HostFile file, const void *buffer, uint64_t bytes) {
  int descriptor = descriptorOf(file);
  if (descriptor < 0 || (!buffer && bytes)) return -1;
  uint64_t done = 0;
  while (done < bytes) {
    // A transfer of 2.5 GiB thus takes at least three calls, of 1, 1 and 0.5 GiB; a shorter write
    // just adds another round.
    uint64_t ask = bytes - done < LargestTransfer ? bytes - done : LargestTransfer;
    ssize_t put = write(descriptor, static_cast<const char *>(buffer) + done, static_cast<size_t>(ask));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<uint64_t>(put);
  }
  return static_cast<int64_t>(done);
}

int32_t hostFileSeek(HostFile file, uint64_t position) {
  int descriptor = descriptorOf(file);
  // off_t is signed, so a position above INT64_MAX would turn negative in the cast.
  if (descriptor < 0 || position > static_cast<uint64_t>(INT64_MAX)) return 0;
  return lseek(descriptor, static_cast<off_t>(position), SEEK_SET) >= 0 ? 1 : 0;
}

int64_t hostFilePosition(HostFile file) {
  int descriptor = descriptorOf(file);
  // Moving by 0 from the current place only asks for it; a pipe or terminal cannot seek, and the
  // -1 of lseek is passed on.
  return descriptor < 0 ? -1 : static_cast<int64_t>(lseek(descriptor, 0, SEEK_CUR));
}

int64_t hostFileSize(HostFile file) {
  int descriptor = descriptorOf(file);
  struct stat status;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return -1;
  return static_cast<int64_t>(status.st_size);
}

int32_t hostFileTruncate(HostFile file, uint64_t size) {
  int descriptor = descriptorOf(file);
  if (descriptor < 0 || size > static_cast<uint64_t>(INT64_MAX)) return 0;
  // A larger size extends the file with zeros. The file position does not move, even when it now
  // lies past the end.
  return ftruncate(descriptor, static_cast<off_t>(size)) == 0 ? 1 : 0;
}

int32_t hostFileFlush(HostFile file) {
  int descriptor = descriptorOf(file);
  if (descriptor < 0) return 0;
  // Pipes and terminals have nothing to sync: their data has gone already.
  return fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS ? 1 : 0;
}

HostFile hostStandardStream(int32_t which) {
  return which >= 0 && which < StandardStreamCount ? handleOf(which) : 0;
}

int32_t hostStandardStreamIsTerminal(int32_t which) {
  // Here which is the descriptor itself, 0 to 2, and not a handle.
  return which >= 0 && which < StandardStreamCount && isatty(which) ? 1 : 0;
}

int32_t hostFileDelete(const char *path) {
  struct stat status;
  // lstat looks at a link itself, so a link to a directory can be deleted, while a real directory
  // is left to hostDirectoryDelete.
  if (!path || lstat(path, &status) != 0 || S_ISDIR(status.st_mode)) return 0;
  return unlink(path) == 0 ? 1 : 0;
}

int32_t hostFileRename(const char *from, const char *to) {
  struct stat status;
  // rename() would silently replace an existing target, so any name already there is refused, even
  // a link that leads nowhere.
  if (!from || !to || lstat(to, &status) == 0) return 0;
  return std::rename(from, to) == 0 ? 1 : 0;
}

int32_t hostDirectoryCreate(const char *path) { return path && mkdir(path, 0777) == 0 ? 1 : 0; }
// rmdir removes only an empty directory.
int32_t hostDirectoryDelete(const char *path) { return path && rmdir(path) == 0 ? 1 : 0; }
char hostPathSeparator(void) { return '/'; }

// Returns the length without the closing 0, or 0 on failure. The path is only put after the
// working directory; "." and ".." stay as they are. From /home, "a.txt" gives "/home/a.txt", 11
// characters, and needs a capacity of 12.
uint32_t hostAbsolutePath(const char *path, char *out, uint32_t capacity) {
  if (!path || !out || capacity == 0) return 0;
  std::string whole;
  if (path[0] != '/') {
    char directory[4096];
    if (!getcwd(directory, sizeof directory)) return 0;
    whole = directory;
    // The root already ends in a slash and must not get a second one.
    if (whole.empty() || whole.back() != '/') whole += '/';
  }
  whole += path;
  if (whole.size() >= capacity) return 0;
  std::memcpy(out, whole.c_str(), whole.size() + 1);
  return static_cast<uint32_t>(whole.size());
}

// There are no drives: the top level is the root directory.
int32_t hostDirectoryOpen(const char *path, HostDirectorySearch *search) {
  if (!path || !search) return HostSearchBadPath;
  // A failed open passes its -1 on, which searchFromDescriptor answers with HostSearchBadPath.
  // O_DIRECTORY makes a plain file fail here too.
  return searchFromDescriptor(open(*path ? path : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), search);
}

int32_t hostDirectoryNext(HostDirectorySearch search, HostDirectoryEntry *entry) {
  Search *open = reinterpret_cast<Search *>(search);
  if (!open || !entry) return 0;
  while (struct dirent *next = readdir(open->directory)) {
    if (isDotEntry(next->d_name)) continue;
    // An entry that cannot be described, because its name is too long or it has gone since, is
    // passed over and does not end the listing.
    if (fillEntry(*open, next->d_name, entry)) return 1;
  }
  return 0;
}

void hostDirectoryClose(HostDirectorySearch search) {
  Search *open = reinterpret_cast<Search *>(search);
  if (!open) return;
  // Closes the directory's descriptor as well. The search must not be used again after this, since
  // its memory goes with it.
  closedir(open->directory);
  delete open;
}
