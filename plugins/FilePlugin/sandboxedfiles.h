// The file module's way to the host for every name from the image: the
// sandbox checks the name and answers the one it checked, and the host
// uses exactly that one (beneath the untrusted directory while file access
// is off). Each answers as its host call does; a refused name fails.
#ifndef PLOVEX_SANDBOXEDFILES_H
#define PLOVEX_SANDBOXEDFILES_H

#include "host/hostfiles.h"
#include "plugins/FilePlugin/filepaths.h"

HostFile sandboxedFileOpen(const FilePath &path, bool writable);
int32_t sandboxedFileDelete(const FilePath &path);
int32_t sandboxedFileRename(const FilePath &from, const FilePath &to);
int32_t sandboxedDirectoryCreate(const FilePath &path);
int32_t sandboxedDirectoryDelete(const FilePath &path);
// A HostSearchStatus.
int32_t sandboxedDirectoryOpen(const FilePath &path, HostDirectorySearch *search);

#endif
