/*
 * Finds the entry with a given index by stepping a host directory search, and turns host times
 * into seconds. One static cache holds the path, the index reached and the search handle, where
 * handle 0 means no search is open. A lookup either goes on from that cache or closes it and opens
 * a new search, and running out of entries closes it as well.
 */
#include "plugins/FilePlugin/directorysearch.h"

#include <cstring>

#include "plugins/FilePlugin/filemodule.h"
#include "plugins/FilePlugin/sandboxedfiles.h"

namespace {

struct SearchCache {
  FilePath path;
  uint32_t index;  // of the entry last answered
  HostDirectorySearch search;
};
SearchCache cache;

bool continuesCache(const FilePath &path, uint32_t index) {
  return cache.search && index == cache.index + 1 && path.length == cache.path.length &&
         std::memcmp(path.text, cache.path.text, path.length) == 0;
}

constexpr int32_t CumulativeDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

}  // namespace

void fileForgetDirectorySearch() {
  if (cache.search) hostDirectoryClose(cache.search);
  cache = SearchCache{};
}

LookupStatus directoryLookup(const FilePath &path, uint32_t index, HostDirectoryEntry *entry) {
  *entry = HostDirectoryEntry{};
  if (!continuesCache(path, index)) {
    fileForgetDirectorySearch();
    int32_t status = sandboxedDirectoryOpen(path, &cache.search);
    if (status != HostSearchOpened) {
      cache.search = 0;
      return status == HostSearchEmpty ? LookupNoMore : LookupBadPath;
    }
    cache.path = path;
  }
  // A new search starts at index 0, so asking for 3 steps three times and entry keeps the last
  // result.
  while (cache.index < index) {
    if (!hostDirectoryNext(cache.search, entry)) {
      fileForgetDirectorySearch();
      return LookupNoMore;
    }
    cache.index++;
  }
  return LookupFound;
}

uint32_t secondsSince1901Of(const HostLocalTime &t) {
  if (t.year == 0 || t.month < 1 || t.month > 12) return 0;
  int64_t years = int64_t(t.year) - 1901;
  // years / 4 counts the leap years already completed. For 1 March 1904 this gives 3 * 365 + 0 +
  // 59 = 1154, and the next line adds that year's own leap day, making 1155.
  int64_t days = years * 365 + years / 4 + CumulativeDays[t.month - 1] + t.day - 1;
  if (t.month > 2 && t.year % 4 == 0) days++;
  int64_t seconds = days * 86400 + int64_t(t.hour) * 3600 + int64_t(t.minute) * 60 + t.second;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}
