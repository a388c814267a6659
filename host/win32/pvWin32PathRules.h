// The rules of Windows paths that the Win32 host applies: the 260-character
// buffers, the directories derived from a path, the image rename, the long
// form of short (8.3) names and the canonical form the sandbox compares.
// Portable code without system calls: directory listings come through a
// callback, so the native tests drive it with a fake file system.
#ifndef PLOVEX_PVWIN32PATHRULES_H
#define PLOVEX_PVWIN32PATHRULES_H

#include <string>

// A path buffer of the system holds 259 characters and the terminator.
constexpr size_t Win32PathCapacity = 260;
inline bool fitsPathBuffer(const std::string &path) { return path.size() < Win32PathCapacity; }

inline bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The path cut after its last separator (kept); the path unchanged when it
// has none.
std::string directoryPartOf(const std::string &path);
// The program's directory: the path cut before its last separator, then one
// '\'; currentDirectory + '\' when the path has none.
std::string programDirectoryOf(const std::string &programPath, const std::string &currentDirectory);

// The image name after a rename: a bare file name keeps the old name's
// directory, anything else replaces the whole. "" when the result would not
// fit a path buffer (a shortened name would be another file).
std::string renamedImagePath(const std::string &oldName, const std::string &newName);

// Answers, through longName, the long name of the entry of directory whose
// short (8.3) name is shortName; false when there is none.
typedef bool (*ShortNameLookup)(const std::string &directory, const std::string &shortName, std::string *longName,
                                void *context);
// Each component of at most 12 characters, from the right, is replaced by
// the long name of the entry whose short name it is; components separated
// by '\' or '/', rejoined with '\'. A path without a separator is answered
// as it is.
std::string longPathName(const std::string &path, ShortNameLookup lookup, void *context);

// Names the system takes for a device in any directory, with any extension:
// CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$ (in any case).
bool isDeviceName(const std::string &component);

// The canonical form of a Windows path for the sandbox: absolute, '/'
// before the lower-case drive ("/c:") and between components, components in
// lower case (the file system ignores case), no "." or "..", no trailing
// separator. Relative and rooted paths start at currentDirectory (itself a
// drive-absolute path). "" refuses the path: empty, too long, drive-relative
// ("c:x"), UNC or device-namespace ("\\..."), a component naming a device or
// a stream (':'), holding a wildcard, a control character or a character the
// file system forbids, or ending in '.' or ' ' (which the system drops, so
// that the name would mean another).
std::string win32CanonicalPath(const std::string &path, const std::string &currentDirectory);

#endif
