// Directory lookups by index. The search of the last lookup stays open, so
// asking for indices 1, 2, 3 ... of one directory steps one search; any
// other index or path starts again.
#ifndef PLOVEX_DIRECTORYSEARCH_H
#define PLOVEX_DIRECTORYSEARCH_H

#include <cstdint>

#include "host/hostfiles.h"
#include "plugins/FilePlugin/filepaths.h"

enum LookupStatus : int32_t { LookupFound = 0, LookupNoMore = 1, LookupBadPath = 2 };

// index is 1-based and at least 1.
LookupStatus directoryLookup(const FilePath &path, uint32_t index, HostDirectoryEntry *entry);

// A local date and time as seconds since 1 Jan 1901, every fourth year a
// leap year, wrapping as an unsigned 32-bit value; 0 for an unknown time.
uint32_t secondsSince1901Of(const HostLocalTime &time);

#endif
