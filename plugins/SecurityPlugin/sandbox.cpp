// The sandbox check: with file access off, a path is allowed only when its
// canonical form lies inside the canonical untrusted directory. Both are
// made canonical at every check, so links changed on disk are followed; the
// canonical name is what the caller then opens, beneath the directory.
#include "plugins/SecurityPlugin/sandbox.h"

#include <cstring>

#include "host/hostfiles.h"
#include "host/hostsecurity.h"
#include "plugins/SecurityPlugin/pathcheck.h"
#include "plugins/SecurityPlugin/security.h"

namespace {

// "" when the host cannot make it canonical.
std::string canonical(const char *path, uint32_t length) {
  if (!path || length == 0 || length > static_cast<uint32_t>(HostPathMax)) return "";
  std::string text(static_cast<size_t>(HostPathMax), '\0');
  int32_t size = hostCanonicalPath(path, static_cast<int32_t>(length), &text[0], HostPathMax);
  text.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return text;
}

// A relative setting would move with the current directory: it opens
// nothing, as an empty one does.
std::string untrustedRoot() {
  const std::string &setting = userDirectories().untrusted;
  if (!hostPathIsAbsolute(setting.data(), static_cast<int32_t>(setting.size()))) return "";
  return canonical(setting.data(), static_cast<uint32_t>(setting.size()));
}

bool isSeparator(char c) { return c == '/' || c == hostPathSeparator(); }

// The canonical name of the last component itself, not of where it leads:
// its directory made canonical, then the component as given. "" when the
// last component is no plain name.
std::string canonicalKeepingLeaf(const char *path, uint32_t length) {
  uint32_t start = length;
  while (start > 0 && !isSeparator(path[start - 1])) start--;
  std::string leaf(path + start, length - start);
  if (leaf.empty() || leaf == "." || leaf == ".." || start == 0) return "";
  std::string directory = canonical(path, start);
  if (directory.empty()) return "";
  return directory == "/" ? "/" + leaf : directory + "/" + leaf;
}

// The checked name below the root, or false.
bool resolvedInside(const char *path, uint32_t length, SandboxLeaf leaf, SandboxName *name) {
  std::string root = untrustedRoot();
  std::string candidate = canonical(path, length);
  if (root.empty() || candidate.empty() || !pathWithin(candidate, root)) return false;
  if (leaf == KeepLeaf) {
    candidate = canonicalKeepingLeaf(path, length);
    if (candidate.empty() || !pathWithin(candidate, root) || candidate == root) return false;
  }
  size_t skip = root == "/" ? 1 : root.size() + 1;
  *name = SandboxName{root, candidate.size() > skip ? candidate.substr(skip) : ""};
  return true;
}

bool inside(const char *path, uint32_t length) {
  SandboxName unused;
  return resolvedInside(path, length, FollowLeaf, &unused);
}

}  // namespace

bool sandboxAllowsRead(const char *path, uint32_t length) { return hasFileAccess() || inside(path, length); }

bool sandboxAllowsWrite(const char *path, uint32_t length) { return hasFileAccess() || inside(path, length); }

bool sandboxAllowsRename(const char *from, uint32_t fromLength, const char *to, uint32_t toLength) {
  return hasFileAccess() || (inside(from, fromLength) && inside(to, toLength));
}

bool sandboxResolve(const char *path, uint32_t length, SandboxLeaf leaf, SandboxName *name) {
  if (!path || !name) return false;
  if (!hasFileAccess()) return resolvedInside(path, length, leaf, name);
  *name = SandboxName{"", std::string(path, length)};
  return true;
}
