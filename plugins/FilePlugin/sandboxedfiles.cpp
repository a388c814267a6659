/*
 * Passes each name through sandboxResolve and then picks one of two host calls: the plain one when
 * no root came back, or the Beneath one, which takes the root and the resolved path separately.
 * Deleting files and creating or deleting directories share onName, which is given both host
 * functions as a pair. Opening and renaming make the same choice themselves because their
 * arguments differ.
 */
#include "plugins/FilePlugin/sandboxedfiles.h"

#include "plugins/SecurityPlugin/sandbox.h"

namespace {

bool resolve(const FilePath &path, SandboxLeaf leaf, SandboxName *name) {
  return sandboxResolve(path.text, path.length, leaf, name);
}

bool confined(const SandboxName &name) { return !name.root.empty(); }

struct NameOperation {
  int32_t (*plain)(const char *path);
  int32_t (*beneath)(const char *root, const char *relative);
};

int32_t onName(const FilePath &path, NameOperation operation) {
  SandboxName name;
  // Operations on the name itself resolve with KeepLeaf; the two that open what the name leads to
  // use FollowLeaf.
  if (!resolve(path, KeepLeaf, &name)) return 0;
  return confined(name) ? operation.beneath(name.root.c_str(), name.path.c_str()) : operation.plain(name.path.c_str());
}

}  // namespace

HostFile sandboxedFileOpen(const FilePath &path, bool writable) {
  SandboxName name;
  if (!resolve(path, FollowLeaf, &name)) return 0;
  if (!confined(name)) return hostFileOpen(name.path.c_str(), writable);
  return hostFileOpenBeneath(name.root.c_str(), name.path.c_str(), writable);
}

int32_t sandboxedFileDelete(const FilePath &path) { return onName(path, {hostFileDelete, hostFileDeleteBeneath}); }

int32_t sandboxedDirectoryCreate(const FilePath &path) {
  return onName(path, {hostDirectoryCreate, hostDirectoryCreateBeneath});
}

int32_t sandboxedDirectoryDelete(const FilePath &path) {
  return onName(path, {hostDirectoryDelete, hostDirectoryDeleteBeneath});
}

// Both names must come out beneath the same root.
int32_t sandboxedFileRename(const FilePath &from, const FilePath &to) {
  SandboxName source, target;
  // Comparing roots also refuses a pair in which only one name is confined, so testing the source
  // alone below settles both.
  if (!resolve(from, KeepLeaf, &source) || !resolve(to, KeepLeaf, &target) || source.root != target.root) return 0;
  if (!confined(source)) return hostFileRename(source.path.c_str(), target.path.c_str());
  return hostFileRenameBeneath(source.root.c_str(), source.path.c_str(), target.path.c_str());
}

int32_t sandboxedDirectoryOpen(const FilePath &path, HostDirectorySearch *search) {
  SandboxName name;
  // The result is a search status here, so a refused name answers a bad path instead of the plain
  // 0 used above.
  if (!resolve(path, FollowLeaf, &name)) return HostSearchBadPath;
  if (!confined(name)) return hostDirectoryOpen(name.path.c_str(), search);
  return hostDirectoryOpenBeneath(name.root.c_str(), name.path.c_str(), search);
}
