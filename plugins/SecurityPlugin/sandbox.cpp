// The sandbox check: with file access off, a path is allowed only when its
// canonical form lies inside the canonical untrusted directory. Both are
// made canonical at every check, so links changed on disk are followed.
#include "plugins/SecurityPlugin/sandbox.h"

#include <string>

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

bool inside(const char *path, uint32_t length) {
  std::string root = untrustedRoot();
  std::string candidate = canonical(path, length);
  return !root.empty() && !candidate.empty() && pathWithin(candidate, root);
}

}  // namespace

bool sandboxAllowsRead(const char *path, uint32_t length) { return hasFileAccess() || inside(path, length); }

bool sandboxAllowsWrite(const char *path, uint32_t length) { return hasFileAccess() || inside(path, length); }

bool sandboxAllowsRename(const char *from, uint32_t fromLength, const char *to, uint32_t toLength) {
  return hasFileAccess() || (inside(from, fromLength) && inside(to, toLength));
}
