// Names beneath a directory: each component is opened from the descriptor
// of the one before it with O_NOFOLLOW, so that no link swapped in after the
// sandbox's check is followed, however many times the tree changes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/hostfiles.h"
#include "host/posix/posixFiles.h"

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int openRetrying(int directory, const char *name, int flags) {
  int descriptor;
  do descriptor = openat(directory, name, flags, 0666);
  while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

bool isPlainComponent(const std::string &part) { return !part.empty() && part != "." && part != ".."; }

// The descriptor of the directory holding the last component, which goes
// to leaf ("" when relative names root itself); -1 on any failure.
int openParent(const char *root, const char *relative, std::string *leaf) {
  if (!root || !relative || root[0] != '/') return -1;
  int directory = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string rest = relative;
  size_t start = 0;
  for (size_t end; directory >= 0 && (end = rest.find('/', start)) != std::string::npos; start = end + 1) {
    std::string part = rest.substr(start, end - start);
    int next = isPlainComponent(part) ? openRetrying(directory, part.c_str(), DirectoryFlags) : -1;
    close(directory);
    directory = next;
  }
  *leaf = rest.substr(start);
  if (directory >= 0 && !leaf->empty() && !isPlainComponent(*leaf)) {
    close(directory);
    return -1;
  }
  return directory;
}

// Runs an operation on the last component in its parent.
template <typename Operation>
int32_t onLeaf(const char *root, const char *relative, Operation operation) {
  std::string leaf;
  int parent = openParent(root, relative, &leaf);
  if (parent < 0) return 0;
  int32_t done = !leaf.empty() && operation(parent, leaf.c_str()) ? 1 : 0;
  close(parent);
  return done;
}

bool existsAt(int parent, const char *name) {
  struct stat status;
  return fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool isDirectoryAt(int parent, const char *name, bool *directory) {
  struct stat status;
  if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *directory = S_ISDIR(status.st_mode);
  return true;
}

}  // namespace

HostFile hostFileOpenBeneath(const char *root, const char *relative, int32_t writable) {
  std::string leaf;
  int parent = openParent(root, relative, &leaf);
  if (parent < 0) return 0;
  int descriptor = leaf.empty() ? -1 : openRetrying(parent, leaf.c_str(), fileOpenFlags(writable) | O_NOFOLLOW);
  close(parent);
  return fileFromDescriptor(descriptor);
}

int32_t hostFileDeleteBeneath(const char *root, const char *relative) {
  return onLeaf(root, relative, [](int parent, const char *name) {
    bool directory;
    return isDirectoryAt(parent, name, &directory) && !directory && unlinkat(parent, name, 0) == 0;
  });
}

// Both parents are held open from the root; the target must be free.
int32_t hostFileRenameBeneath(const char *root, const char *from, const char *to) {
  std::string fromLeaf, toLeaf;
  int fromParent = openParent(root, from, &fromLeaf);
  int toParent = fromParent < 0 ? -1 : openParent(root, to, &toLeaf);
  bool done = toParent >= 0 && !fromLeaf.empty() && !toLeaf.empty() && !existsAt(toParent, toLeaf.c_str()) &&
              renameat(fromParent, fromLeaf.c_str(), toParent, toLeaf.c_str()) == 0;
  if (fromParent >= 0) close(fromParent);
  if (toParent >= 0) close(toParent);
  return done ? 1 : 0;
}

int32_t hostDirectoryCreateBeneath(const char *root, const char *relative) {
  return onLeaf(root, relative, [](int parent, const char *name) { return mkdirat(parent, name, 0777) == 0; });
}

int32_t hostDirectoryDeleteBeneath(const char *root, const char *relative) {
  return onLeaf(root, relative, [](int parent, const char *name) { return unlinkat(parent, name, AT_REMOVEDIR) == 0; });
}

int32_t hostDirectoryOpenBeneath(const char *root, const char *relative, HostDirectorySearch *search) {
  if (!search) return HostSearchBadPath;
  std::string leaf;
  int parent = openParent(root, relative, &leaf);
  if (parent < 0) return HostSearchBadPath;
  if (leaf.empty()) return searchFromDescriptor(parent, search);
  int directory = openRetrying(parent, leaf.c_str(), DirectoryFlags);
  close(parent);
  return searchFromDescriptor(directory, search);
}
