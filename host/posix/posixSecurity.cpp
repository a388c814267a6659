// The security settings' view of a POSIX system: settings files, the login
// name, the home directory and canonical paths.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/hostinterface.h"
#include "host/hostsecurity.h"
#include "host/common/hosttext.h"
#include "host/common/settingsfile.h"

namespace {

// An empty directory stays empty, so callers can still recognize "none" instead of getting the
// root.
std::string withSeparator(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

// The record belongs to the C library and a later lookup may overwrite it, so callers copy what
// they need at once. It is chosen by the effective user, not the real one.
const struct passwd *userRecord() { return getpwuid(geteuid()); }

std::string homeDirectory() {
  const char *home = std::getenv("HOME");
  // A relative HOME is passed over in favour of the user record, which must name an absolute
  // directory as well.
  if (home && home[0] == '/') return home;
  const struct passwd *user = userRecord();
  return user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : "";
}

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string userConfigDirectory() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return withSeparator(config);
  std::string home = homeDirectory();
  return home.empty() ? "" : withSeparator(home) + ".config/";
}

std::string vmDirectory() {
  int32_t length = hostVmPathLength();
  if (length <= 0) return "";
  std::string path(static_cast<size_t>(length), '\0');
  // Shrinks the text to the count the read reports, so no unused zero bytes remain before the
  // separator is added.
  path.resize(static_cast<size_t>(hostVmPathRead(&path[0], length)));
  return withSeparator(path);
}

std::string settingsPath(HostSettingsFile which) {
  if (which == HostInstallationSettings) {
    std::string directory = vmDirectory();
    return directory.empty() ? "" : directory + "Plovex.ini";
  }
  std::string directory = userConfigDirectory();
  return directory.empty() ? "" : directory + "plovex/Plovex.ini";
}

std::string currentDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::string realPath(const std::string &path) {
  // Given a null buffer, realpath allocates the result, which must be freed here. It fails when a
  // component does not exist, and that becomes an empty string.
  char *resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return "";
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::string parentOf(const std::string &path) {
  size_t separator = path.rfind('/');
  // "/a/b" gives "/a", while "/a" and "/" both give "/", so going up never leaves the root.
  return separator == 0 || separator == std::string::npos ? "/" : path.substr(0, separator);
}

std::string childOf(const std::string &directory, const std::string &name) {
  // The root already ends in a slash; joining it like other directories would give "//name".
  return directory == "/" ? "/" + name : directory + "/" + name;
}

std::vector<std::string> componentsOf(const std::string &path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty pieces are dropped, so "/a//b/" yields just "a" and "b".
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Walks the path one component at a time as the system would. Once a
// component is missing, the rest cannot hold a link: it is taken lexically.
// A ".." after a non-directory lands in a real directory here where the
// system would fail, so the answer is never wider than what an open reaches.
std::string canonicalOf(const std::string &path) {
  // From here on resolved is an absolute path free of links, which is what lets ".." be answered
  // by cutting off its last component. A relative path starts from the current directory.
  std::string resolved = realPath(path[0] == '/' ? "/" : currentDirectory());
  if (resolved.empty()) return "";
  // Names below the first component that does not exist, kept apart from resolved because they
  // cannot be looked up.
  std::vector<std::string> missing;
  for (const std::string &part : componentsOf(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." first undoes a missing name. If "/srv" exists and "/srv/new" does not,
      // "/srv/new/../x" drops "new", and "x" is then looked up on disk again because the list is
      // empty.
      if (!missing.empty()) missing.pop_back();
      else resolved = parentOf(resolved);
      continue;
    }
    if (!missing.empty()) {
      missing.push_back(part);
      continue;
    }
    std::string candidate = childOf(resolved, part);
    struct stat status;
    // lstat looks at the link itself; stat would follow it, and the branch for links would never
    // be taken.
    if (lstat(candidate.c_str(), &status) != 0) {
      // Only a name that is plainly absent may be taken lexically. Other errors, such as a
      // directory that may not be searched, leave the path unknown and end the walk with an empty
      // answer.
      if (errno != ENOENT) return "";
      missing.push_back(part);
    } else if (S_ISLNK(status.st_mode)) {
      // A link may lead through further links, so its whole target is resolved. A dangling link
      // fails here and gives an empty answer rather than a missing name.
      resolved = realPath(candidate);
      if (resolved.empty()) return "";
    } else {
      resolved = candidate;
    }
  }
  for (const std::string &part : missing) resolved = childOf(resolved, part);
  return resolved;
}

}  // namespace

int32_t hostReadSettingsFile(HostSettingsFile which, char *buffer, int32_t maxLength) {
  // Bad arguments answer -1, unlike the functions below, which answer 0 when they have nothing to
  // give.
  if (!buffer || maxLength < 0) return -1;
  return readWholeFile(settingsPath(which), buffer, maxLength);
}

int32_t hostLoginName(char *buffer, int32_t maxLength) {
  const struct passwd *user = userRecord();
  return copyWholeText(user && user->pw_name ? user->pw_name : "", buffer, maxLength);
}

int32_t hostImageDirectory(char *buffer, int32_t maxLength) {
  int32_t length = hostImageNameLength();
  if (length <= 0) return 0;
  std::string name(static_cast<size_t>(length), '\0');
  name.resize(static_cast<size_t>(hostImageNameRead(&name[0], length)));
  size_t separator = name.rfind('/');
  // The final slash is kept: "/home/a/x.image" gives "/home/a/". A name without a slash has no
  // directory to report.
  return separator == std::string::npos ? 0 : copyWholeText(name.substr(0, separator + 1), buffer, maxLength);
}

int32_t hostUntrustedBaseDirectory(char *buffer, int32_t maxLength) {
  std::string home = homeDirectory();
  return home.empty() ? 0 : copyWholeText(withSeparator(home) + "My Plovex/", buffer, maxLength);
}

bool hostPathIsAbsolute(const char *path, int32_t length) { return path && length > 0 && path[0] == '/'; }

int32_t hostCanonicalPath(const char *path, int32_t length, char *buffer, int32_t maxLength) {
  if (!path || length <= 0 || length > HostPathMax) return 0;
  std::string text(path, static_cast<size_t>(length));
  // The system calls stop at a zero byte, so a path holding one would be looked up as something
  // shorter than the text given.
  if (text.find('\0') != std::string::npos) return 0;
  std::string canonical = canonicalOf(text);
  // Resolving links can lengthen a path, so the limit is checked again on the result.
  if (canonical.size() > static_cast<size_t>(HostPathMax)) return 0;
  return copyWholeText(canonical, buffer, maxLength);
}
