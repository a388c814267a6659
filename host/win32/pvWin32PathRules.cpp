/*
 * Works on Windows paths as plain text: it cuts and joins them at either separator, swaps short
 * names for long ones, and reduces a path to one canonical spelling that can be compared. Nothing
 * here keeps state or touches the disk. For the canonical form, a path is first made
 * drive-absolute, then split into components, which are resolved, checked and lower-cased in turn
 * before being joined again. An empty result means refusal, there and in the rename.
 */
#include "host/win32/pvWin32PathRules.h"

#include <cctype>
#include <vector>

#include "host/hostsecurity.h"

namespace {

size_t lastSeparator(const std::string &path) { return path.find_last_of("\\/"); }

// tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
char lowered(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lowerCase(std::string text) {
  for (char &c : text) c = lowered(c);
  return text;
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithDrive(const std::string &path) { return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':'; }

}  // namespace

std::string directoryPartOf(const std::string &path) {
  size_t separator = lastSeparator(path);
  return separator == std::string::npos ? path : path.substr(0, separator + 1);
}

std::string programDirectoryOf(const std::string &programPath, const std::string &currentDirectory) {
  size_t separator = lastSeparator(programPath);
  if (separator == std::string::npos) {
    bool ends = !currentDirectory.empty() && isPathSeparator(currentDirectory.back());
    return ends ? currentDirectory : currentDirectory + "\\";
  }
  return programPath.substr(0, separator) + "\\";
}

std::string renamedImagePath(const std::string &oldName, const std::string &newName) {
  bool bare = lastSeparator(newName) == std::string::npos;
  size_t oldSeparator = lastSeparator(oldName);
  std::string result = bare && oldSeparator != std::string::npos ? oldName.substr(0, oldSeparator + 1) + newName : newName;
  return fitsPathBuffer(result) ? result : "";
}

// ---- Long names ----------------------------------------------------------

constexpr size_t LongestShortName = 12;  // 8 + '.' + 3

std::string longPathName(const std::string &path, ShortNameLookup lookup, void *context) {
  size_t separator = lastSeparator(path);
  if (separator == std::string::npos) return path;
  std::string parent = path.substr(0, separator);
  std::string component = path.substr(separator + 1);
  // A trailing or doubled separator gives an empty component, and a name over 12 characters cannot
  // be a short one; neither is looked up.
  if (!component.empty() && component.size() <= LongestShortName) {
    // "c:" alone is the drive's current directory: list its root.
    std::string listed = parent.empty() || parent.back() == ':' ? parent + "\\" : parent;
    std::string longName;
    if (lookup(listed, component, &longName, context)) component = longName;
  }
  // The recursion works leftwards until no separator is left. C:\PROGRA~1\x.txt looks up x.txt in
  // C:\PROGRA~1, then PROGRA~1 in C:\, and ends at C:, which is returned as it is.
  return longPathName(parent, lookup, context) + "\\" + component;
}

// ---- Canonical paths -----------------------------------------------------

bool isDeviceName(const std::string &component) {
  static const char *const Devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  // The system looks at the name before the first dot, trailing blanks dropped.
  std::string base = lowerCase(component.substr(0, component.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char *device : Devices)
    if (base == device) return true;
  bool numbered = base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0);
  // com1.log is cut to com1 and matches; com0 and com10 do not.
  return numbered && base[3] >= '1' && base[3] <= '9';
}

namespace {

bool isForbiddenCharacter(unsigned char c) {
  static const char Forbidden[] = "<>:\"|?*";
  if (c < 32) return true;
  for (const char *f = Forbidden; *f; f++)
    if (c == static_cast<unsigned char>(*f)) return true;
  return false;
}

bool isAcceptableComponent(const std::string &component) {
  for (char c : component)
    if (isForbiddenCharacter(static_cast<unsigned char>(c))) return false;
  // back() needs a character: componentsOf yields no empty parts.
  char last = component.back();
  return last != '.' && last != ' ' && !isDeviceName(component);
}

std::vector<std::string> componentsOf(const std::string &path, size_t from) {
  std::vector<std::string> parts;
  size_t start = from;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The drive-absolute form of path, or "" when it has none.
std::string driveAbsolute(const std::string &path, const std::string &currentDirectory) {
  if (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) return "";  // UNC, \\?\, \\.\ .
  if (startsWithDrive(path)) return path.size() > 2 && isPathSeparator(path[2]) ? path : "";
  if (!startsWithDrive(currentDirectory) || currentDirectory.size() < 3 || !isPathSeparator(currentDirectory[2]))
    return "";
  // A rooted path takes the current drive: \x under C:\work becomes C:\x.
  if (isPathSeparator(path[0])) return currentDirectory.substr(0, 2) + path;
  return currentDirectory + "\\" + path;
}

}  // namespace

std::string win32CanonicalPath(const std::string &path, const std::string &currentDirectory) {
  if (path.empty() || path.size() > static_cast<size_t>(HostPathMax) || path.find('\0') != std::string::npos) return "";
  std::string absolute = driveAbsolute(path, currentDirectory);
  if (absolute.empty()) return "";
  std::vector<std::string> kept;
  // Index 3 is past the drive, colon and separator that driveAbsolute guarantees.
  for (const std::string &part : componentsOf(absolute, 3)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, so .. stays there.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    // The dot components are handled before this test, which would refuse them for their final
    // dot.
    if (!isAcceptableComponent(part)) return "";
    kept.push_back(lowerCase(part));
  }
  std::string canonical = "/" + lowerCase(absolute.substr(0, 2));
  for (const std::string &part : kept) canonical += "/" + part;
  // The leading '/' makes the form longer than its source can be, so the limit is tested again.
  // ..\Data\A.TXT under C:\Work gives /c:/data/a.txt.
  return canonical.size() > static_cast<size_t>(HostPathMax) ? "" : canonical;
}
