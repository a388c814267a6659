// The security settings' view of Windows: the settings file next to the
// program, the per-user registry values, the login name and the canonical
// paths the sandbox compares.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/hosttext.h"
#include "host/common/settingsfile.h"
#include "host/hostinterface.h"
#include "host/hostsecurity.h"
#include "host/win32/pvWin32Host.h"
#include "host/win32/pvWin32PathRules.h"

namespace {

// A string value of HKEY_CURRENT_USER\SOFTWARE\Plovex; "" when absent,
// empty, or holding a line end (it could not be one path).
std::string registryDirectory(HKEY key, const char *name) {
  char value[HostPathMax + 1];
  DWORD type = 0, size = sizeof value - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) != ERROR_SUCCESS) return "";
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
  value[size] = 0;
  std::string text = value;  // the stored size counts the terminator
  if (text.empty() || text.find_first_of("\r\n") != std::string::npos) return "";
  if (!isPathSeparator(text.back())) text += '\\';
  return text;
}

// The registry values as the text of a settings file, so that they are
// read by the same rules; quoted, so that blanks at either end stay.
std::string registrySettingsText() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Plovex", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  std::string text = "[Security]\n";
  static const char *const Names[] = {"SecureDirectory", "UserDirectory"};
  for (const char *name : Names) {
    std::string directory = registryDirectory(key, name);
    if (!directory.empty()) text += std::string(name) + "=\"" + directory + "\"\n";
  }
  RegCloseKey(key);
  return text;
}

// Links and junctions are not followed: a path through one is refused.
bool passesReparsePoint(const std::string &canonical) {
  std::string path = canonical.substr(1, 2) + "\\";
  size_t start = 4;
  while (start < canonical.size()) {
    size_t end = canonical.find('/', start);
    if (end == std::string::npos) end = canonical.size();
    path += canonical.substr(start, end - start);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;  // the rest does not exist yet
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    path += '\\';
    start = end + 1;
  }
  return false;
}

}  // namespace

int32_t hostReadSettingsFile(HostSettingsFile which, char *buffer, int32_t maxLength) {
  if (!buffer || maxLength < 0) return -1;
  if (which == HostInstallationSettings) {
    const std::string &directory = hostVmDirectory();
    return directory.empty() ? -1 : readWholeFile(directory + "Plovex.ini", buffer, maxLength);
  }
  std::string text = registrySettingsText();
  if (text.empty()) return -1;
  return copyWholeText(text, buffer, maxLength) ? static_cast<int32_t>(text.size()) : -1;
}

int32_t hostLoginName(char *buffer, int32_t maxLength) {
  char name[257];
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size)) return 0;
  return copyWholeText(name, buffer, maxLength);
}

int32_t hostImageDirectory(char *buffer, int32_t maxLength) {
  const std::string &image = hostImageName();
  std::string directory = directoryPartOf(image);
  return directory.size() == image.size() ? 0 : copyWholeText(directory, buffer, maxLength);
}

int32_t hostUntrustedBaseDirectory(char *buffer, int32_t maxLength) {
  return copyWholeText("C:\\My Plovex\\", buffer, maxLength);
}

bool hostPathIsAbsolute(const char *path, int32_t length) {
  if (!path || length < 2) return false;
  bool drive = length >= 3 && path[1] == ':' && isPathSeparator(path[2]);
  return drive || (isPathSeparator(path[0]) && isPathSeparator(path[1]));
}

int32_t hostCanonicalPath(const char *path, int32_t length, char *buffer, int32_t maxLength) {
  if (!path || length <= 0 || length > HostPathMax) return 0;
  std::string canonical = win32CanonicalPath(std::string(path, static_cast<size_t>(length)), hostCurrentDirectory());
  if (canonical.empty() || passesReparsePoint(canonical)) return 0;
  return copyWholeText(canonical, buffer, maxLength);
}
