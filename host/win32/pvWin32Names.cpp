// The process-wide paths, the image name and the numbered attributes the
// image can query.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "host/common/attributes.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"
#include "host/win32/pvWin32Window.h"
#include "interpreter/vm.h"

bool hostIsWin9x = false;
bool hostHeadless = false;
bool hostRunningAsService = false;

// vmDirectory is derived from programPath and set with it. It is empty until then, and afterwards
// ends in '\', so callers append a file name to it directly.
static std::string programPath;
static std::string vmDirectory;
static std::string imageName;
static std::vector<std::string> vmArguments;
static std::vector<std::string> imageOptions;

static bool fitsOrLogs(const char *what, const std::string &path) {
  if (fitsPathBuffer(path)) return true;
  hostLog("The %s is too long (%u characters, at most %u): %s\n", what, static_cast<unsigned>(path.size()),
          static_cast<unsigned>(Win32PathCapacity - 1), path.c_str());
  return false;
}

std::string hostCurrentDirectory() {
  char buffer[Win32PathCapacity];
  // On success the length leaves out the terminator; a buffer too small gives the size needed
  // instead, which is at least the buffer's. Both that and 0 answer an empty string.
  DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : "";
}

const std::string &hostProgramPath() { return programPath; }

bool hostSetProgramPath(const std::string &path) {
  // Both lengths are checked before either variable changes, so a refused path leaves the old pair
  // whole. The directory needs its own check: for a bare program name it comes from the current
  // directory and can be longer than the path.
  if (!fitsOrLogs("program path", path)) return false;
  std::string directory = programDirectoryOf(path, hostCurrentDirectory());
  if (!fitsOrLogs("program directory", directory)) return false;
  programPath = path;
  vmDirectory = directory;
  return true;
}

bool hostSetImageName(const std::string &path) {
  if (!fitsOrLogs("image path", path)) return false;
  imageName = path;
  return true;
}

const std::string &hostVmDirectory() { return vmDirectory; }
const std::string &hostImageName() { return imageName; }

void hostSetArguments(const std::vector<std::string> &vm, const std::vector<std::string> &image) {
  vmArguments = vm;
  imageOptions = image;
}

// ---- Long names ----------------------------------------------------------

static bool shortNameInDirectory(const std::string &directory, const std::string &shortName, std::string *longName,
                                 void *context) {
  std::string pattern = directory;
  if (pattern.empty() || !isPathSeparator(pattern.back())) pattern += "\\";
  pattern += "*.*";
  // The pattern adds up to four characters, so a directory that fits may still give a pattern that
  // does not; it then counts as no match.
  if (!fitsPathBuffer(pattern)) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    // In a do-while, continue goes to the condition, so the next entry is fetched and found stays
    // false.
    if (std::strcmp(entry.cFileName, ".") == 0 || std::strcmp(entry.cFileName, "..") == 0) continue;
    // An entry whose name is already short has no separate short name.
    const char *alias = entry.cAlternateFileName[0] ? entry.cAlternateFileName : entry.cFileName;
    found = lstrcmpiA(alias, shortName.c_str()) == 0;
    if (found) *longName = entry.cFileName;
  } while (!found && FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

std::string hostFullLongPath(const std::string &path) {
  if (!fitsPathBuffer(path)) return "";
  char full[Win32PathCapacity];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return "";
  // Long names can make the path grow past the buffer size, so the result is measured again and
  // refused when it no longer fits.
  std::string result = longPathName(std::string(full, length), shortNameInDirectory, nullptr);
  return fitsPathBuffer(result) ? result : "";
}

// ---- Copies for the image ------------------------------------------------

int32_t hostImageNameLength(void) { return hostTextLength(imageName); }
int32_t hostImageNameRead(char *buffer, int32_t maxLength) { return copyHostText(imageName, buffer, maxLength); }

// A name that would not fit is refused, not shortened.
int32_t hostImageNameWrite(const char *name, int32_t length) {
  if (!name || length <= 0) return 0;
  std::string newName(name, static_cast<size_t>(length));
  // The name comes with a length, not a terminator. A zero inside it would cut the path short
  // wherever it is passed on as a C string.
  if (newName.find('\0') != std::string::npos) return 0;
  // With C:\work\a.image loaded, b.image gives C:\work\b.image, while D:\b.image replaces the
  // whole path.
  std::string renamed = renamedImagePath(imageName, newName);
  if (renamed.empty()) {
    hostLog("The new image name is too long (at most %u characters): %s\n",
            static_cast<unsigned>(Win32PathCapacity - 1), newName.c_str());
    return 0;
  }
  imageName = renamed;
  hostSetWindowTitle();
  return 1;
}

int32_t hostVmPathLength(void) { return hostTextLength(vmDirectory); }
int32_t hostVmPathRead(char *buffer, int32_t maxLength) { return copyHostText(vmDirectory, buffer, maxLength); }

// ---- Attributes ----------------------------------------------------------

static const FixedAttribute FixedAttributes[] = {
    {0, [] { return programPath; }},
    {1, [] { return imageName; }},
    {1001, [] { return std::string("Win32"); }},
    {1002, [] { return std::string(hostIsWin9x ? "95" : "NT"); }},
    {1003, [] { return std::string("IX86"); }},
    {1004, [] { return std::string(vmVersion()); }},
};

AttributeSource hostAttributeSource() {
  // The lists go by address and the fixed attributes read their variables when called, so later
  // changes to the image name or the arguments show without a new source.
  return {FixedAttributes, sizeof FixedAttributes / sizeof FixedAttributes[0], &vmArguments, &imageOptions};
}
