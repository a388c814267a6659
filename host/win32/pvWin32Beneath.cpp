// Names beneath a directory. Every directory on the way is opened without
// following a reparse point and held open, refusing to be deleted or moved,
// while the operation runs; each open handle's final path must be the very
// name asked for, so that a link, a junction or a swapped name is refused
// rather than followed, for files as for directories.
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/hostfiles.h"
#include "host/win32/pvWin32PathRules.h"

namespace {

constexpr DWORD ShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD NoReparse = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

std::string lowered(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "/c:/a" and "b/c" give "c:\a\b\c"; "" when root is not such a path or a
// component is not a plain name.
std::string windowsPathOf(const char *root, const char *relative) {
  std::string rootText = root ? root : "", rest = relative ? relative : "";
  if (rootText.size() < 3 || rootText[0] != '/' || rootText[2] != ':') return "";
  std::string path = rootText.substr(1) + (rest.empty() ? "" : "/" + rest);
  for (char &c : path)
    if (c == '/') c = '\\';
  if (path.find("\\\\") != std::string::npos || path.back() == '\\') return path.size() == 3 ? path : "";
  return fitsPathBuffer(path) ? path : "";
}

// The handle names exactly this path: nothing on the way was a link.
bool namesExactly(HANDLE handle, const std::string &path) {
  char buffer[Win32PathCapacity + 8];
  DWORD length = GetFinalPathNameByHandleA(handle, buffer, sizeof buffer, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof buffer) return false;
  std::string final(buffer, length);
  if (final.compare(0, 4, "\\\\?\\") == 0) final.erase(0, 4);
  return lowered(final) == lowered(path);
}

bool isPlain(HANDLE handle, bool directory) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  return ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

// The directories from the root to the parent of the last component, held
// open until the operation is over.
class HeldDirectories {
 public:
  HeldDirectories(const HeldDirectories &) = delete;
  HeldDirectories &operator=(const HeldDirectories &) = delete;
  HeldDirectories() = default;
  ~HeldDirectories() {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }
  // Holds every directory of path before its last component (all of it
  // when withLast); false when one is missing, a link or not itself.
  bool hold(const std::string &path, bool withLast) {
    for (size_t end = path.find('\\', 3); end != std::string::npos; end = path.find('\\', end + 1))
      if (!holdOne(path.substr(0, end))) return false;
    return !withLast || holdOne(path);
  }

 private:
  bool holdOne(const std::string &directory) {
    HANDLE handle = CreateFileA(directory.c_str(), FILE_READ_ATTRIBUTES, ShareAllButDelete, nullptr, OPEN_EXISTING,
                                NoReparse, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    handles_.push_back(handle);
    return isPlain(handle, true) && namesExactly(handle, directory);
  }
  std::vector<HANDLE> handles_;
};

// Opens the file itself, never what a link there leads to: an existing name
// without following it, else a new file where nothing, not even a dangling
// link, is.
HANDLE openLeaf(const std::string &path, bool writable) {
  DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  DWORD share = writable ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle =
      CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE && writable && GetLastError() == ERROR_FILE_NOT_FOUND)
    handle = CreateFileA(path.c_str(), access, share, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return handle;
}

// The plain file or directory at path, looked at without following it.
bool isPlainAt(const std::string &path, bool directory) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, NoReparse, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool plain = isPlain(handle, directory) && namesExactly(handle, path);
  CloseHandle(handle);
  return plain;
}

typedef BOOL (*LeafOperation)(const std::string &path);

int32_t onLeaf(const char *root, const char *relative, LeafOperation operation) {
  std::string path = windowsPathOf(root, relative);
  HeldDirectories held;
  return !path.empty() && relative && *relative && held.hold(path, false) && operation(path) ? 1 : 0;
}

}  // namespace

HostFile hostFileOpenBeneath(const char *root, const char *relative, int32_t writable) {
  std::string path = windowsPathOf(root, relative);
  HeldDirectories held;
  if (path.empty() || !relative || !*relative || !held.hold(path, false)) return 0;
  HANDLE handle = openLeaf(path, writable != 0);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  if (!isPlain(handle, false) || !namesExactly(handle, path)) {
    CloseHandle(handle);
    return 0;
  }
  return reinterpret_cast<HostFile>(handle);
}

int32_t hostFileDeleteBeneath(const char *root, const char *relative) {
  return onLeaf(root, relative, [](const std::string &path) -> BOOL {
    return isPlainAt(path, false) && DeleteFileA(path.c_str());
  });
}

int32_t hostFileRenameBeneath(const char *root, const char *from, const char *to) {
  std::string source = windowsPathOf(root, from), target = windowsPathOf(root, to);
  HeldDirectories heldSource, heldTarget;
  if (source.empty() || target.empty() || !*from || !*to) return 0;
  if (!heldSource.hold(source, false) || !heldTarget.hold(target, false)) return 0;
  return MoveFileExA(source.c_str(), target.c_str(), 0) ? 1 : 0;  // no flag: an existing name stays
}

int32_t hostDirectoryCreateBeneath(const char *root, const char *relative) {
  return onLeaf(root, relative, [](const std::string &path) { return CreateDirectoryA(path.c_str(), nullptr); });
}

int32_t hostDirectoryDeleteBeneath(const char *root, const char *relative) {
  return onLeaf(root, relative, [](const std::string &path) -> BOOL {
    return isPlainAt(path, true) && RemoveDirectoryA(path.c_str());
  });
}

// The search starts while the directory itself is held.
int32_t hostDirectoryOpenBeneath(const char *root, const char *relative, HostDirectorySearch *search) {
  std::string path = windowsPathOf(root, relative);
  HeldDirectories held;
  if (path.empty() || !search || !held.hold(path, true)) return HostSearchBadPath;
  return hostDirectoryOpen(path.c_str(), search);
}
