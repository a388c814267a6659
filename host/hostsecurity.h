// What the security settings and the sandbox need from the system: the
// settings files, the user's name and home, the image's directory, and
// paths made canonical.
//
// A canonical path is absolute, its components are separated by single '/'
// characters, it holds no "." or ".." component, no symbolic link, and no
// trailing separator (except the root "/" itself).
#ifndef PLOVEX_HOSTSECURITY_H
#define PLOVEX_HOSTSECURITY_H

#include <cstdint>

// Longest path the sandbox considers; a longer one is refused.
constexpr int32_t HostPathMax = 4096;
// Largest settings file read; a larger one counts as absent.
constexpr int32_t HostSettingsMax = 65536;

enum HostSettingsFile {
  HostInstallationSettings,  // "Plovex.ini" in the program's directory
  HostUserSettings,          // "Plovex.ini" in the user's configuration directory
};

// Copies the whole file into buffer; answers its length, or -1 when it is
// absent, unreadable or longer than maxLength.
int32_t hostReadSettingsFile(HostSettingsFile which, char *buffer, int32_t maxLength);

// Each answers the length copied (no terminator), 0 when unknown or longer
// than maxLength.
int32_t hostLoginName(char *buffer, int32_t maxLength);
// The directory holding the image, with its trailing separator.
int32_t hostImageDirectory(char *buffer, int32_t maxLength);
// The directory under which each user's untrusted directory lies by
// default, with its trailing separator.
int32_t hostUntrustedBaseDirectory(char *buffer, int32_t maxLength);

// Whether the path names the same place from any current directory.
bool hostPathIsAbsolute(const char *path, int32_t length);

// The canonical form of path (relative paths start at the current
// directory). Symbolic links are resolved as the system would; components
// that do not exist yet are taken as written. Answers its length, or 0 when
// the path is empty, holds a NUL, is longer than HostPathMax or maxLength,
// runs through something that is not a directory, or ends in a link whose
// target is missing.
int32_t hostCanonicalPath(const char *path, int32_t length, char *buffer, int32_t maxLength);

#endif
